/* The stand-in editor (SIM_EDITOR_SHELL) scripted for a test, in one place
 * for every test that lets the tool open an editor: each call N counts
 * itself in /root/edits, keeps a copy of the file it was given as
 * /root/seen.N, then runs the N-th piece of shell of the script, with the
 * file as "$1" (past the last piece, the piece `otherwise`). */
#ifndef TARN_TESTS_SCRIPTED_EDITOR_H
#define TARN_TESTS_SCRIPTED_EDITOR_H

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox_files.h"
#include "scenario_paths.h"

inline void scriptEditorCalls(const std::vector<std::string> &calls,
                              const std::string &otherwise = "")
{
    std::string script = "n=$(( $(cat /root/edits 2>/dev/null || echo 0) + 1 ))\n"
                         "echo $n >/root/edits\n"
                         "cp \"$1\" /root/seen.$n\n"
                         "case $n in\n";
    for (size_t i = 0; i < calls.size(); i++)
        script += std::to_string(i + 1) + ")\n" + calls[i] + "\n;;\n";
    script += "*)\n" + otherwise + "\n;;\nesac\n";
    ASSERT_TRUE(sandbox_writeFile(SIM_EDITOR_SHELL, script));
}

/* A piece of shell that sets each named value line of the file "$1". */
inline std::string editorSetsValues(const std::vector<std::pair<std::string, std::string>> &values)
{
    std::string out;
    for (const auto &v : values)
        out += "sed -i -e 's|^" + v.first + ":.*$|" + v.first + ":" + v.second + "|' \"$1\"\n";
    return out;
}

/* The copy that the editor's call N kept of the file it was given. */
inline std::string editorSaw(int call)
{
    return sandbox_readFile("/root/seen." + std::to_string(call));
}

/* How many times the editor was called. */
inline int editorCalls()
{
    return atoi(sandbox_readFile("/root/edits").c_str());
}

#endif
