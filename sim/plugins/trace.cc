/* The trace lines of the stand-in plug-ins: arguments rendered so that every
 * line stays one printable line, and appended to the shared trace file. */
#include "plugsim.h"

#include "fdio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

void sim_argInt(std::string *line, int value)
{
    char buf[16];
    snprintf(buf, sizeof buf, " %d", value);
    *line += buf;
}

void sim_argText(std::string *line, const char *text)
{
    if (!text) {
        *line += " NULL";
        return;
    }
    *line += " \"";
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\') {
            *line += '\\';
            *line += (char)*p;
        } else if (*p < 0x20 || *p > 0x7e) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", *p);
            *line += esc;
        } else {
            *line += (char)*p;
        }
    }
    *line += '"';
}

void sim_argPassword(std::string *line, const char *password)
{
    *line += ' ';
    *line += sim_passwordTag(password);
}

int sim_trace(const std::string &line)
{
    std::string record = line + "\n";
    if (sim_makeDirs(SIM_TRACE_DIR, 0755) != 0) {
        fprintf(stderr, "tarnsim: cannot create " SIM_TRACE_DIR ": %s\n", strerror(errno));
        return -1;
    }
    int fd = open(SIM_TRACE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "tarnsim: cannot open %s: %s\n", SIM_TRACE, strerror(errno));
        return -1;
    }
    /* One write per line keeps lines whole when several processes append. */
    int rc = 0;
    if (fd_writeAll(fd, record.data(), record.size()) != 0) {
        fprintf(stderr, "tarnsim: cannot write %s: %s\n", SIM_TRACE, strerror(errno));
        rc = -1;
    }
    close(fd);
    return rc;
}
