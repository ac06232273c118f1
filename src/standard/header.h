// SPDX-License-Identifier: MIT
// Header fields of a message or a MIME part (RFC 5322 unfolding) and the parameters of
// Content-Type and Content-Disposition (RFC 2045 tokens, quoted strings and comments;
// RFC 2231 continuations and charset'language'%XX values).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brevoly::standard {

struct Field {
  std::string Name;   // in lower case
  std::string Value;  // unfolded, without the blanks around it
};

// Where a line ends: `end` is where its bytes stop (before CR LF or LF), `next` where the
// following line begins.
struct LineSpan {
  std::size_t End = 0;
  std::size_t Next = 0;
};
LineSpan LineAt(std::string_view text, std::size_t pos);

// A field line's name ("Subject" in "Subject: x"), empty when the line is not a field.
std::string_view FieldNameOf(std::string_view line);

// The first field named `lowerName`, or nullptr.
const Field* FindField(const std::vector<Field>& fields, std::string_view lowerName);

// One parameter after RFC 2231 assembly: its bytes, and the charset they are in when the
// value was written in the extended form (name*=charset'lang'%XX).
struct ParamValue {
  std::string Bytes;
  std::string Charset;
  bool Extended = false;
};

// A Content-Type or Content-Disposition value: "type/subtype" (or "attachment") in lower
// case and its parameters by lower-case name without "*" ("filename" holds the extended
// form when both it and the plain one are present).
struct StructuredValue {
  std::string Value;
  std::map<std::string, ParamValue> Params;

  const ParamValue* Param(std::string_view lowerName) const;
};

StructuredValue ParseStructuredValue(std::string_view value);

// A value without comments and outer blanks ("base64 (x)" gives "base64"), lower case.
std::string LowerTokenOf(std::string_view value);

}  // namespace brevoly::standard
