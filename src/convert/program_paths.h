// SPDX-License-Identifier: MIT
// The program's own files: where the running program is, and where its settings, log and
// temporary page live.
//
// Each lives in the user's folder for its kind ($XDG_CONFIG_HOME, $XDG_STATE_HOME or
// $XDG_CACHE_HOME, each defaulting under $HOME), in a folder "brevoly". A file of that
// name standing beside the program is used instead (portable use: the program and its
// files in one folder); the program never starts one there, so an installed program
// never writes into its own folder.
#pragma once

#include <string>

namespace brevoly {

// The running program's own file (/proc/self/exe), or `fallback` when that is unknown.
std::string ProgramFilePath(const std::string& fallback);

enum class UserFolder {
  kConfig,  // $XDG_CONFIG_HOME, default ~/.config
  kState,   // $XDG_STATE_HOME, default ~/.local/state
  kCache,   // $XDG_CACHE_HOME, default ~/.cache
};

// "<folder>/brevoly" for the kind (an XDG variable counts only when it holds an absolute
// path); empty without a usable variable or $HOME. Nothing is created.
std::string UserFolderPath(UserFolder kind);

// The file `name` of the program at `programPath`: "<program's folder>/<name>" when an
// entry of that name already stands there, else "<UserFolderPath(kind)>/<name>" (empty when
// that is empty). Nothing is created.
std::string ProgramFile(const std::string& programPath, UserFolder kind,
                        const std::string& name);

// The log file of the program at `programPath` ("<program name>.log"), its folder created
// when missing; empty when no place can be used.
std::string DefaultLogPath(const std::string& programPath);

}  // namespace brevoly
