// Subcommands of the `vellagard` command-line tool. Each Add... function registers its
// subcommand on the application; the callback stores the exit status in `exitCode`.
#pragma once

#include <CLI/CLI.hpp>

namespace vg::cli {

// The exit status of every subcommand (the manual pages list them).
enum class EExitCode : int {
  kOk = 0,
  kFailed = 1,     // a file could not be read or written
  kUsage = 2,      // refused: the command line, a check of the options, the user's No
  kStopped = 130,  // Ctrl-C, as a shell reports a program ended by SIGINT
};

void AddProtectCommands(CLI::App& app, EExitCode& exitCode);
void AddConvertCommand(CLI::App& app, EExitCode& exitCode);
void AddListCommand(CLI::App& app, EExitCode& exitCode);

}  // namespace vg::cli
