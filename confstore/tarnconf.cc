/* tarnconf: reads and changes the host's configuration store from the shell.
 * get prints one value, set and unset change one key and save at once, list
 * prints every setting with its effective value in file order (with --json
 * as one JSON object); --help and --version answer on stdout. */
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conffile.h"
#include "confstore.h"
#include "conftext.h"
#include "i18n.h"

#define EXIT_UNSET 1
#define EXIT_BAD 2

static int usage(void)
{
    fputs(_("usage: tarnconf get KEY | set KEY VALUE | unset KEY | list [--json]\n"), stderr);
    return EXIT_BAD;
}

static int help(void)
{
    fputs(_("usage: tarnconf get KEY | set KEY VALUE | unset KEY | list [--json]\n"), stdout);
    /* TRANSLATORS: the command words get, set, unset and list and the
     * options --help and --version are typed as they stand: keep them, and
     * keep the descriptions in one column. */
    printf(_("Reads and changes the host's TARN configuration store, %s.\n"
             "\n"
             "  get KEY          print the value of KEY\n"
             "  set KEY VALUE    set KEY to VALUE and save the store\n"
             "  unset KEY        remove the host's setting of KEY and save the store\n"
             "  list             print every setting as KEY=VALUE\n"
             "  list --json      the same as one JSON object on one line\n"
             "  --help           print this help\n"
             "  --version        print the version\n"
             "\n"
             "Exit status: 0 done, 1 KEY is not set (get), 2 refused or failed.\n"),
           CONFSTORE_PATH);
    return 0;
}

static int version(void)
{
    printf(_("tarnconf %s\n"), TARNCFG_VERSION);
    return 0;
}

static int read_failed(void)
{
    /* TRANSLATORS: %s is the path of the configuration file. */
    fprintf(stderr, _("tarnconf: unable to read %s\n"), CONFSTORE_PATH);
    return EXIT_BAD;
}

static int bad_key(void)
{
    fputs(_("tarnconf: invalid key: empty, or holds '=' or a line break, or starts with '#' or a "
            "blank\n"),
          stderr);
    return EXIT_BAD;
}

/* Saves one change; a store that cannot be read gets the read error. */
static int save_change(const char *key, const char *value)
{
    std::vector<ConfChange> changes(1);
    changes[0].key = key;
    changes[0].value = value ? value : "";
    changes[0].isSet = value != nullptr;
    ConfText text;
    int saved = conf_save(changes, &text);
    if (saved == CONF_SAVE_DONE)
        return 0;
    if (saved == CONF_SAVE_UNREADABLE)
        return read_failed();
    /* TRANSLATORS: %s is the path of the configuration file. */
    fprintf(stderr, _("tarnconf: unable to save %s; it is unchanged\n"), CONFSTORE_PATH);
    return EXIT_BAD;
}

/* The value the store gives key, through its load and its index. */
static int get_loaded(const char *key)
{
    if (!UpdateConfig())
        return read_failed();
    /* the store never truncates, so grow the buffer until the value fits */
    std::vector<char> buf(4096);
    for (;;) {
        int got = GetParam(key, buf.data(), (int)buf.size());
        if (got == 0)
            return EXIT_UNSET;
        if (got > 0) {
            fwrite(buf.data(), 1, (size_t)got - 1, stdout);
            fputc('\n', stdout);
            return 0;
        }
        if (buf.size() > (1u << 30))
            return read_failed();
        buf.resize(buf.size() * 2);
    }
}

/* Values of 1 GiB or more are refused, as the load's answer refuses them. */
#define GET_MAX_VALUE (1u << 30)

/* One pass over the file answers as the load would, without its line table
 * and index; only a file that the load may refuse as too large is loaded. */
static int cmd_get(const char *key)
{
    if (!conf_validKey(key))
        return bad_key();
    std::string value;
    switch (conf_getOne(key, &value)) {
    case CONF_GET_SET:
        if (value.size() >= GET_MAX_VALUE)
            return read_failed();
        fwrite(value.data(), 1, value.size(), stdout);
        fputc('\n', stdout);
        return 0;
    case CONF_GET_UNSET:
        return EXIT_UNSET;
    case CONF_GET_TOO_LARGE:
        return get_loaded(key);
    default:
        return read_failed();
    }
}

static int cmd_set(const char *key, const char *value)
{
    if (!conf_validKey(key))
        return bad_key();
    if (!conf_validValue(value)) {
        fputs(_("tarnconf: invalid value: it must not contain line breaks\n"), stderr);
        return EXIT_BAD;
    }
    return save_change(key, value);
}

static int cmd_unset(const char *key)
{
    if (!conf_validKey(key))
        return bad_key();
    return save_change(key, nullptr);
}

static int to_stdout(void *ctx, const char *data, size_t len)
{
    (void)ctx;
    return fwrite(data, 1, len, stdout) == len ? 0 : -1;
}

/* The settings in effect, in file order, as the list prints them. */
static nlohmann::ordered_json settingsJson(const ConfText &text)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < text.lines.size(); i++) {
        const ConfLine &line = text.lines[i];
        if (line.keyLen == 0 || line.isDropped || line.isSuperseded)
            continue;
        std::string_view setting = conf_lineText(text, i);
        nlohmann::ordered_json entry;
        entry["key"] = std::string(setting.substr(0, line.keyLen));
        entry["value"] = std::string(conf_value(text, i));
        list.push_back(entry);
    }
    return list;
}

static int cmd_list(int json)
{
    ConfText text;
    if (!conf_load(&text))
        return read_failed();
    if (json) {
        nlohmann::ordered_json answer;
        answer["version"] = 1;
        answer["path"] = CONFSTORE_PATH;
        answer["settings"] = settingsJson(text);
        /* bytes that are not UTF-8 are replaced, never passed on */
        std::string out =
            answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        fputs(out.c_str(), stdout);
        fputc('\n', stdout);
        return 0;
    }
    /* a failed write shows as an error on stdout, reported by main */
    conf_list(text, to_stdout, nullptr);
    return 0;
}

static int run(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "get") == 0)
        return cmd_get(argv[2]);
    if (argc == 4 && strcmp(argv[1], "set") == 0)
        return cmd_set(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "unset") == 0)
        return cmd_unset(argv[2]);
    if (argc == 2 && strcmp(argv[1], "list") == 0)
        return cmd_list(0);
    if (argc == 3 && strcmp(argv[1], "list") == 0 && strcmp(argv[2], "--json") == 0)
        return cmd_list(1);
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
        return help();
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
        return version();
    return usage();
}

int main(int argc, char **argv)
{
    setlocale(LC_ALL, "");
    textdomain(TARN_TEXTDOMAIN);
    int status = run(argc, argv);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fputs(_("tarnconf: unable to write the output\n"), stderr);
        return EXIT_BAD;
    }
    EndConfig();
    return status;
}
