// The maker's tools that the drop bar hands its root index to: "ZUDW.EXE"
// updates an index, "VUW.EXE" queries one. Both are programs of their own in
// the home folder; when one is missing nothing happens.
#pragma once

#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

namespace kelm::forms {

constexpr char kUpdateTool[] = "ZUDW.EXE";
constexpr char kQueryTool[] = "VUW.EXE";

// The native program file of a tool in the home folder (Windows form): the
// name as given or without ".EXE", in any letter case, an executable plain
// file; empty when there is none.
std::string FindOutsideTool(const std::string& home, std::string_view exe_name);

// Starts the tool detached with the arguments as separate entries, never
// through a shell, in the home folder. False when it is missing or did not
// start.
bool StartOutsideTool(const std::string& home, std::string_view exe_name, const QStringList& args);

// Tests stand in for the start: given the program and its arguments, whether
// it started. An empty function restores QProcess.
using ToolStarter = std::function<bool(const QString& program, const QStringList& args)>;
void SetToolStarterForTests(ToolStarter starter);

}  // namespace kelm::forms
