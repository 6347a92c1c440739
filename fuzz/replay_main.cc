/* Replays fuzz inputs without libFuzzer: every file named on the command
 * line, or found directly in a folder named there, goes once through the
 * target's entry. A broken property aborts; the file's name is shown first. */
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

static int replayFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return -1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), data.size());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

/* The regular files of a folder, in name order, so a run is repeatable. */
static int listFolder(const std::string &dir, std::vector<std::string> &files)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return -1;
    while (struct dirent *e = readdir(d)) {
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return 0;
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize != nullptr && LLVMFuzzerInitialize(&argc, &argv) != 0)
        return 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
            if (listFolder(argv[i], files) != 0) {
                fprintf(stderr, "cannot list %s\n", argv[i]);
                return 1;
            }
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        fputs("no input to replay\n", stderr);
        return 1;
    }
    for (const std::string &f : files)
        if (replayFile(f) != 0)
            return 1;
    fprintf(stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
