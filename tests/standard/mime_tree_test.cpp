// SPDX-License-Identifier: MIT
// An entity's header read again and again: each read gives what its bytes and default type
// say now, whatever was read before at the same address or from the same bytes.
#include "standard/mime_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standard/header.h"

namespace brevoly::standard {
namespace {

TEST(PartHeaderTest, EachReadFollowsTheBytesAndTheDefaultType) {
  struct Step {
    const char* Bytes;  // written over one buffer (blanks after it), read in this order
    DefaultType Default;
    const char* Type;
    const char* Charset;  // "" when there is none
  };
  const Step steps[] = {
      {"Content-Type: text/html; charset=euc-jp", DefaultType::kTextPlain, "text/html", "euc-jp"},
      {"Content-Type: text/html; charset=euc-jp", DefaultType::kTextPlain, "text/html", "euc-jp"},
      // the same length at the same address, one byte changed
      {"Content-Type: text/html; charset=euc-kr", DefaultType::kTextPlain, "text/html", "euc-kr"},
      {"Content-Type: text/xml ; charset=euc-kr", DefaultType::kTextPlain, "text/xml", "euc-kr"},
      // the same bytes with another default: a type without "/" takes the default
      {"Content-Type: textxxxx ; charset=utf-8 ", DefaultType::kTextPlain, "text/plain", "utf-8"},
      {"Content-Type: textxxxx ; charset=utf-8 ", DefaultType::kMessage, "message/rfc822", "utf-8"},
      {"Content-Type: textxxxx ; charset=utf-8 ", DefaultType::kOctetStream,
       "application/octet-stream", "utf-8"},
      {"Content-Type: textxxxx ; charset=utf-8 ", DefaultType::kTextPlain, "text/plain", "utf-8"},
      {"Content-Type: multipart/mixed; x=\"y\"   ", DefaultType::kMessage, "text/plain", ""},
      {"X-Other: 1\nContent-Type: image/png    ", DefaultType::kTextPlain, "image/png", ""},
  };
  std::string buffer(48, ' ');
  const char* const address = buffer.data();
  for (const Step& step : steps) {
    std::string padded = step.Bytes;
    ASSERT_LE(padded.size(), buffer.size()) << step.Bytes;
    padded.resize(buffer.size(), ' ');
    buffer.replace(0, buffer.size(), padded);
    ASSERT_EQ(buffer.data(), address);
    Entity e;
    e.Header = buffer;
    e.Default = step.Default;
    const PartHeader h = ReadPartHeader(e);
    EXPECT_EQ(h.Type.Value, step.Type) << step.Bytes;
    const ParamValue* charset = h.Type.Param("charset");
    EXPECT_EQ(charset == nullptr ? "" : charset->Bytes, step.Charset) << step.Bytes;
  }
}

TEST(PartHeaderTest, ManyEntitiesReadInTurnKeepTheirOwnHeaders) {
  // More entities than are kept at a time, each read several times in turn.
  std::string bytes[20];
  for (int k = 0; k < 20; ++k) {
    bytes[k] = "Content-Type: text/plain; name=\"n" + std::to_string(k) + "\"\nX-N: " +
               std::to_string(k);
  }
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 20; k += 1 + round) {
      Entity e;
      e.Header = bytes[k];
      const PartHeader h = ReadPartHeader(e);
      ASSERT_EQ(h.Fields.size(), 2u);
      EXPECT_EQ(h.Fields[1].Value, std::to_string(k));
      const ParamValue* name = h.Type.Param("name");
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->Bytes, std::string("n").append(std::to_string(k)));
    }
  }
}

// Plain parameters and RFC 2231 ones in every order: a repeated plain name keeps its first
// value, and any extended or sectioned piece of a name wins over its plain value, wherever
// they stand among the others.
TEST(ParameterOrderTest, PlainAndSectionedParametersInAnyOrder) {
  struct Param {
    const char* Name;
    const char* Bytes;
    const char* Charset;
    bool Extended;
  };
  const struct {
    const char* Value;
    std::vector<Param> Params;  // all of them, by name
  } cases[] = {
      {"text/plain; a=1; a=2; b=3", {{"a", "1", "", false}, {"b", "3", "", false}}},
      {"x; name=plain; name*=utf-8''%41", {{"name", "A", "utf-8", true}}},
      {"x; name*=utf-8''%41; name=plain", {{"name", "A", "utf-8", true}}},
      {"x; a=1; b*0=x; b*1=y; a=2; c=3; c=4",
       {{"a", "1", "", false}, {"b", "xy", "", false}, {"c", "3", "", false}}},
      {"x; name=one; z=1; name*1=wo; name*0=t; z=2",
       {{"name", "two", "", false}, {"z", "1", "", false}}},
      {"x; a=1; b*=iso-8859-1'en'%42; a=2; b=plain; c=3",
       {{"a", "1", "", false}, {"b", "B", "iso-8859-1", true}, {"c", "3", "", false}}},
      {"x; a*x=1; a=2; a*0=; b=", {{"a", "", "", false}, {"b", "", "", false}}},
  };
  for (const auto& c : cases) {
    const StructuredValue v = ParseStructuredValue(c.Value);
    ASSERT_EQ(v.Params.size(), c.Params.size()) << c.Value;
    for (const Param& p : c.Params) {
      const ParamValue* got = v.Param(p.Name);
      ASSERT_NE(got, nullptr) << c.Value << " " << p.Name;
      EXPECT_EQ(got->Bytes, p.Bytes) << c.Value << " " << p.Name;
      EXPECT_EQ(got->Charset, p.Charset) << c.Value << " " << p.Name;
      EXPECT_EQ(got->Extended, p.Extended) << c.Value << " " << p.Name;
    }
  }
}

}  // namespace
}  // namespace brevoly::standard
