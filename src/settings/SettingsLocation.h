// Where the settings files lie. A copy of the program in a folder its user
// can write keeps Set.ini beside the executable, as it always has. A program
// installed where its user cannot write (/usr/bin, a shared prefix) reads the
// user's own file, $XDG_CONFIG_HOME/Dorvak/Set.ini (by default
// ~/.config/Dorvak/Set.ini), over the one beside the executable, key by key,
// and writes there; the file beside the executable then holds what the shop
// sets up for every user. Nothing is remembered between calls: each access
// looks again, just as each access opens the file again.
#pragma once

#include <string>
#include <vector>

namespace dorvak {

// The full path of FileName beside the running executable (or in the
// folder a test put in its place). A bare FileName when the executable's
// folder cannot be found.
std::string SettingsFilePath(const std::string& FileName);

// The full path of FileName in the user's settings folder: the folder
// "Dorvak" under $XDG_CONFIG_HOME, or under ~/.config when that variable is
// unset, empty or not an absolute path. Empty when no home folder is known.
std::string UserSettingsFilePath(const std::string& FileName);

// True when a write of FileName beside the executable would be allowed: the
// file is a regular file with write permission bits that the process may
// write, in a folder it may write (a symbolic link is judged by the file it
// leads to), or the file is missing and its folder may be written. Write
// bits are required even of root, as the file routines require them.
bool CanWriteBesideExecutable(const std::string& FileName);

// The files a read of FileName consults, in order; the first that holds the
// key gives its value. Only the file beside the executable where that
// can be written; otherwise the user's file, then the one beside the
// executable. Paths that cannot be known are left out.
std::vector<std::string> SettingsReadPaths(const std::string& FileName);

// The file a write of FileName goes to: beside the executable where that can
// be written, otherwise the user's file, whose folder is created (mode 0700)
// when missing. Where no user folder is known either, the path beside the
// executable, which the write will then refuse. Throws IniWriteError naming
// FileName when no folder at all is known.
std::string SettingsWritePath(const std::string& FileName);

// Pins every settings access to the one folder `directory`: its file is
// read and written whether or not it can be written, and no user file is
// consulted, so tests of the file routines see exactly one file. An empty
// text restores the normal lookup. Not thread-safe; call it only while no
// settings access is running.
void SetSettingsDirectoryForTesting(std::string directory);

// Puts `directory` in place of the executable's folder while the user's
// folder still comes from the environment, for tests of the lookup itself.
// An empty text restores the executable's folder. Not thread-safe.
void SetExecutableDirectoryForTesting(std::string directory);

}  // namespace dorvak
