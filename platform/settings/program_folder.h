// Where the program keeps its files on this machine.
//
// "The program folder" of the Windows program held both the executable and
// the files it writes (the view-state table System.dbf, saved expressions,
// the connection list, temporary tables).  Here the writable files live in
// one folder of the user's own: $TABULIX_HOME when it is set (tests point it
// at a scratch folder), else $XDG_DATA_HOME/Tabulix, else
// ~/.local/share/Tabulix.  Settings files (the registry) live in
// $TABULIX_HOME too when it is set, else in the user's configuration folder.
#ifndef TABULIX_SETTINGS_PROGRAM_FOLDER_H_
#define TABULIX_SETTINGS_PROGRAM_FOLDER_H_

#include <string>

namespace settings {

// The folder for the files the program writes, with a trailing "/".  It is
// created when missing (a failure to create it shows later, when a file in
// it cannot be written).
std::string ProgramDataFolder();

// The folder of the settings files, with a trailing "/": $TABULIX_HOME when
// set, else $XDG_CONFIG_HOME, else ~/.config.  Not created here.
std::string ConfigFolder();

// The full path of the running executable (from /proc/self/exe); empty when
// it cannot be read.
std::string ExecutablePath();

// The folder of the running executable, with a trailing "/"; empty when
// unknown.
std::string ExecutableFolder();

}  // namespace settings

#endif  // TABULIX_SETTINGS_PROGRAM_FOLDER_H_
