// A message catalog written on the fly, for tests that check which texts
// the tool looks up in its catalog.
#ifndef TARN_TEST_CATALOG_H
#define TARN_TEST_CATALOG_H

#include <libintl.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// A message catalog of text domain "install" with the given translations,
// written to a private folder and put in use through LANGUAGE; off() goes
// back to the C locale. on() is false when no locale but C can be set.
struct TestCatalog {
    std::string dir;

    bool on(std::map<std::string, std::string> texts)
    {
        char tmpl[] = "/tmp/tarncat.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return false;
        dir = tmpl;
        std::string msgs = dir + "/xx/LC_MESSAGES";
        if (mkdir((dir + "/xx").c_str(), 0700) != 0 || mkdir(msgs.c_str(), 0700) != 0)
            return false;
        texts[""] = "Content-Type: text/plain; charset=UTF-8\n";
        // header, the two index tables (sorted msgids), then the texts
        const uint32_t n = (uint32_t)texts.size(), origAt = 28, transAt = origAt + 8 * n;
        const uint32_t dataAt = transAt + 8 * n;
        std::vector<uint32_t> words = {0x950412de, 0, n, origAt, transAt, 0, dataAt};
        std::string data;
        for (int pass = 0; pass < 2; pass++)
            for (const auto &kv : texts) {
                const std::string &t = pass == 0 ? kv.first : kv.second;
                words.push_back((uint32_t)t.size());
                words.push_back(dataAt + (uint32_t)data.size());
                data += t;
                data += '\0';
            }
        std::ofstream out(msgs + "/install.mo", std::ios::binary);
        out.write((const char *)words.data(), (std::streamsize)(words.size() * 4));
        out << data;
        out.close();
        if (!out)
            return false;
        bindtextdomain("install", dir.c_str());
        textdomain("install");
        setenv("LANGUAGE", "xx", 1);
        return setlocale(LC_ALL, "C.UTF-8") != nullptr;
    }

    void off()
    {
        setlocale(LC_ALL, "C");
        unsetenv("LANGUAGE");
        if (!dir.empty()) {
            unlink((dir + "/xx/LC_MESSAGES/install.mo").c_str());
            rmdir((dir + "/xx/LC_MESSAGES").c_str());
            rmdir((dir + "/xx").c_str());
            rmdir(dir.c_str());
        }
    }
};

#endif
