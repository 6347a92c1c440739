/* Parameter collection: prefill from the configuration store, the parameter
 * file written and edited (or named with -f), read back and tested with
 * retries, then the administrator's password. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "confstore.h"
#include "i18n.h"
#include "internal.h"

char termtype[] = "TERM=ansi";

#define STORE_VALUE_SIZE 1024
#define FILE_LINE_SIZE   6144
#define COMMAND_SIZE     6144
#define ANSWER_SIZE      6144
#define PROMPT_SIZE      1024

static const char defaultEditor[] = "/bin/vi";

/* Answers to the editor questions that end the tool, compared whole. */
static const char *const exitWords[] = { "exit", "Exit", "EXIT", NULL };

/* Rows switched off for the rest of the process, by table and label. */
static void switchOffRows(CfgParam *table, const char *label)
{
    for (CfgParam *row = table; row != NULL && row->label != NULL; row++) {
        if (strcmp(row->label, label) == 0) {
            row->required = 0;
            row->modes = 0;
        }
    }
}

static void prefillTable(CfgParam *table, int mode)
{
    char buf[STORE_VALUE_SIZE];

    for (CfgParam *row = table; row != NULL && row->label != NULL; row++) {
        if (!cfg_paramInMode(row, mode) || row->key == NULL)
            continue;
        if (GetParam(row->key, buf, (int)sizeof buf) > 0)
            cfg_setSlot(row->value, buf);
    }
}

int cfg_getConfiguredParams(int mode, int mask)
{
    if (UpdateConfig() == 0) {
        /* TRANSLATORS: %s is a single blank. */
        fprintf(stderr, _("Unable to read from TARN configuration file: %s.\n"), " ");
        return -1;
    }
    prefillTable(common_params, mode);
    for (int i = 0; i < CFG_MAX_MODULES && moduleInfo[i].name != NULL; i++) {
        if (mask & (1 << i))
            prefillTable(moduleInfo[i].params, mode);
    }
    return 0;
}

static void adjustTables(int mode, int mask)
{
    if (treeNameExists() == 1) {
        switchOffRows(common_params, "Tree Name");
        switchOffRows(tarn_params, "Create TARN Tree");
    }
    if (mode == CFG_INSTALL && (mask & (1 << MOD_TARN)) && (mask & (1 << MOD_PELLAM)))
        switchOffRows(moduleInfo[MOD_PELLAM].params, "Preferred Server");
    if (mode == CFG_UNINSTALL && (mask & (1 << MOD_TARN))) {
        int pellamAway = (mask & (1 << MOD_PELLAM)) != 0;
        if (!pellamAway)
            pellamAway = cfg_pellamConfigured() == 0;
        if (pellamAway)
            switchOffRows(moduleInfo[MOD_TARN].params, "Preferred Server");
    }
}

/* Reads one answer line into buf without its newline; the rest of a longer
 * line is dropped. Returns its length, or -1 when no line could be read. */
static int readAnswer(char *buf, size_t size)
{
    int n = cfg_readline(buf, size, 1);
    if (n < 0)
        return -1;
    if ((size_t)n >= size)
        n = (int)size - 1;
    buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\n')
        buf[--n] = '\0';
    return n;
}

/* Whether the answer filled the buffer without its line ending there. */
static int answerCut(const char *buf, size_t size, int n)
{
    return (size_t)n == size - 1 && buf[n - 1] != '\n';
}

static void printNoAnswer(void)
{
    fputs(_("No answer could be read from the standard input.\n"), stderr);
}

static void exitOnExitWord(const char *answer)
{
    for (const char *const *w = exitWords; *w != NULL; w++) {
        if (strcmp(answer, *w) == 0)
            exit(0);
    }
}

/* A yes/no answer to the retry questions, judged by its first character:
 * "n" or "N" is no, anything else yes. End of input is a no. */
static int askRetry(void)
{
    char answer[ANSWER_SIZE];
    if (readAnswer(answer, sizeof answer) < 0)
        return 0;
    return answer[0] != 'n' && answer[0] != 'N';
}

/* Copies text into buf (size bytes); 0 when it fits, -1 when not. */
static int copyText(char *buf, size_t size, const char *text)
{
    size_t len = strlen(text);
    if (len >= size)
        return -1;
    memcpy(buf, text, len + 1);
    return 0;
}

/* The editor named by EDITOR, or the default editor. */
static int chooseEditor(char *editor, size_t size)
{
    const char *env = getenv("EDITOR");
    if (env == NULL || env[0] == '\0')
        env = defaultEditor;
    if (copyText(editor, size, env) != 0) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    return 0;
}

/* The first editor question. Returns 0 to go on, -1 when no answer came. */
static int askFirstQuestion(const char *editor)
{
    char answer[ANSWER_SIZE];

    /* TRANSLATORS: %s is the editor command. The answer is typed right after the
       dots; the English word exit, as typed, ends the program, so keep 'exit'. */
    printf(_("Your default editor, '%s' will now be opened.\nType 'exit' to quit or press <Enter> to continue ..."),
           editor);
    fflush(stdout);
    if (readAnswer(answer, sizeof answer) < 0) {
        printNoAnswer();
        return -1;
    }
    exitOnExitWord(answer);
    fputs(" \n", stdout);
    fflush(stdout);
    return 0;
}

/* The dialogue after an editor that did not open: a new editor name into
 * editor. Returns 0 with the name set, -1 on no answer or a name too long. */
static int askEditorName(char *editor, size_t size)
{
    char answer[ANSWER_SIZE];

    fprintf(stderr,
            /* TRANSLATORS: %s is /bin/vi. The answer, an editor's path or the English word
               exit, is typed right after the last blank: keep 'exit', the leading line
               end and the blanks before the line ends. */
            _("\nUnable to open the editor...\nEnter the name of the editor to use with full path. \nPress <Enter> to use (%s). \nYou can choose to quit the program by typing 'exit'. "),
            defaultEditor);
    int n = readAnswer(answer, sizeof answer);
    if (n < 0) {
        printNoAnswer();
        return -1;
    }
    if (answerCut(answer, sizeof answer, n)) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    if (n == 0)
        return copyText(editor, size, defaultEditor);
    exitOnExitWord(answer);
    if (copyText(editor, size, answer) != 0) {
        fputs(_("The editor name is too long.\n"), stderr);
        return -1;
    }
    return 0;
}

/* Runs the editor on the file until it opens. Returns 0 after an edit. */
static int runEditor(char *editor, size_t editorSize, const char *path)
{
    char command[COMMAND_SIZE];

    for (;;) {
        int len = snprintf(command, sizeof command, "%s %s", editor, path);
        if (len < 0 || (size_t)len >= sizeof command) {
            fputs(_("The editor command line is too long.\n"), stderr);
            return -1;
        }
        int status = system(command);
        cfg_interruptPoint();
        /* exactly 256: the command ended with exit status 1, the editor
         * did not open */
        if (status != 256)
            return 0;
        if (askEditorName(editor, editorSize) != 0)
            return -1;
    }
}

/* The fallback in the shared /tmp: whatever entry holds the name is removed
 * and the file is created afresh, never through a link placed there. */
static FILE *openFallback(void)
{
    if (unlink(CFG_INPFILE_TMP) != 0 && errno != ENOENT)
        return NULL;
    int fd = open(CFG_INPFILE_TMP, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return NULL;
    /* the file names the administrator: root's only, whatever the mask */
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return NULL;
    }
    FILE *fp = fdopen(fd, "w");
    if (fp == NULL)
        close(fd);
    return fp;
}

static void readParamFile(FILE *fp, int mask)
{
    char line[FILE_LINE_SIZE];
    while (fgets(line, sizeof line, fp) != NULL)
        cfg_getParams(line, mask);
}

/* Opens path for reading (with O_RDWR: and writing) when it is a regular
 * file. The open does not block, so a FIFO or a device is refused at once
 * instead of hanging the tool. */
static FILE *openRegularFile(const char *path, int access)
{
    int fd = open(path, access | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat st;
    FILE *fp = NULL;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fp = fdopen(fd, "r");
    if (fp == NULL)
        close(fd);
    return fp;
}

/* Writes the form through fp and closes it: 0 when all of it reached the
 * file, -1 after any error of a write, the flush or the close. */
static int writeForm(FILE *fp, int mode, int mask)
{
    cfg_createInpFile(fp, mode, mask);
    int failed = ferror(fp) || fflush(fp) != 0;
    failed = fclose(fp) != 0 || failed;
    return failed ? -1 : 0;
}

/* The form as a new file that is renamed over /etc/tarncfg.inp, so that it
 * never goes through a link: 0 when the new file is in place. */
static int replaceParamFile(int mode, int mask)
{
    char name[CFG_INPFILE_NEW_SIZE];
    int fd = cfg_newInpFile(name, sizeof name);
    if (fd < 0)
        return -1;
    /* the stream gets a descriptor of its own; fd stays for the sync */
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *fp = copy >= 0 ? fdopen(copy, "w") : NULL;
    if (fp == NULL) {
        if (copy >= 0)
            close(copy);
        cfg_commitInpFile(fd, name, 1);
        return -1;
    }
    int failed = writeForm(fp, mode, mask) != 0;
    return cfg_commitInpFile(fd, name, failed);
}

/* The form in the fallback file: 0 when written whole. A file that could
 * not be written whole is removed. */
static int writeFallback(int mode, int mask)
{
    FILE *fp = openFallback();
    if (fp == NULL)
        return -1;
    if (writeForm(fp, mode, mask) != 0) {
        unlink(CFG_INPFILE_TMP);
        return -1;
    }
    return 0;
}

/* Writes the form into the parameter file and sets *path to the path that
 * holds it. Returns 0, or -1 after printing why. A form that cannot be
 * written whole counts as a file that could not be opened. */
static int writeParamFile(int retry, int mode, int mask, const char **path)
{
    *path = CFG_INPFILE;
    /* A first collection takes up the values of the last file over those
     * of the store, when it can be read and rewritten. */
    if (!retry) {
        FILE *old = openRegularFile(CFG_INPFILE, O_RDWR);
        if (old != NULL) {
            readParamFile(old, mask);
            fclose(old);
            if (replaceParamFile(mode, mask) == 0)
                return 0;
            fputs(_("Error opening input file.\n"), stderr);
            return -1;
        }
    }

    if (replaceParamFile(mode, mask) == 0)
        return 0;
    *path = CFG_INPFILE_TMP;
    if (writeFallback(mode, mask) == 0)
        return 0;
    fputs(_("Unable to open tarncfg.inp file to enter parameters.\n"), stderr);
    return -1;
}

static int adminNameMissing(void)
{
    return adminName == NULL || adminName[0] == '\0' || strncmp(adminName, "*****", 5) == 0 ||
           !isValidAdmin(adminName);
}

static int needsReentry(int mode, int mask)
{
    return mode == CFG_INSTALL && (mask & (1 << MOD_TARN)) && createTARNTree != NULL &&
           strcmp(convert_to_en_upper(createTARNTree), "YES") == 0;
}

/* The password entry for the admin name: 0 accepted, -1 failed, or
 * CFG_PASSWORD_DECLINED when an empty password was not confirmed at the end. */
static int enterPassword(int mode, int mask)
{
    CfgPasswordAsk ask;
    ask.name = adminName;
    ask.promptSize = PROMPT_SIZE;
    ask.reentry = needsReentry(mode, mask);
    ask.confirmEmpty = 1;
    ask.tooLong = _("The administrator name is too long for the password prompt.\n");
    return cfg_askPassword(&ask);
}

/* The password, once the file has passed: 0 done, -1 failed, 1 edit again.
 * A password from the command line is taken as it is, without a look at
 * the admin name. */
static int collectPassword(int mode, int mask, int named)
{
    if (kFlag && pass_word != NULL)
        return cfg_keepPassword(pass_word) == 0 ? 0 : -1;

    for (;;) {
        if (adminNameMissing()) {
            fputs(_("You need to enter the name of the administrator.\n"), stderr);
            if (named) {
                /* TRANSLATORS: printed without a line end when the values came from a file named
                   on the command line; the program ends right after it. */
                fputs(_("Required parameters missing"), stderr);
                return -1;
            }
            /* TRANSLATORS: a question answered on the same line, after the trailing blank:
               an answer that begins with n or N means no, any other yes. Keep "(y/n)". */
            fputs(_("Required parameters missing, Retry? (y/n): "), stderr);
            return askRetry() ? 1 : -1;
        }
        int result = enterPassword(mode, mask);
        if (result != CFG_PASSWORD_DECLINED)
            return result;
    }
}

/* Reads the file back and tests it: 0 passed, -1 failed,
 * 1 edit again. */
static int readBack(const char *path, int mode, int mask, int named)
{
    FILE *fp = openRegularFile(path, O_RDONLY);
    if (fp == NULL) {
        fputs(_("Error opening input file for reading.\n"), stderr);
        return -1;
    }
    readParamFile(fp, mask);
    fclose(fp);

    if (!cfg_allValuesAvail(mode, mask)) {
        if (named) {
            fputs(_("Required parameters missing"), stderr);
            return -1;
        }
        fputs(_("Required parameters missing, Retry? (y/n): "), stderr);
        return askRetry() ? 1 : -1;
    }
    if (!cfg_validate(mode, mask)) {
        if (named)
            return -1;
        /* TRANSLATORS: a question answered on the same line, after the trailing blank:
           an answer that begins with n or N means no, any other yes. Keep "(y/n)". */
        fputs(_("Retry? (y/n): "), stderr);
        return askRetry() ? 1 : -1;
    }
    return 0;
}

int cfg_getinputs(int mode, int mask, int retry)
{
    if (!retry && cfg_getConfiguredParams(mode, mask) != 0)
        return -1;
    adjustTables(mode, mask);

    int named = fFlag && inputFile != NULL;
    const char *path = inputFile;
    char editor[ANSWER_SIZE];

    if (!named) {
        const char *term = getenv("TERM");
        if (term == NULL || term[0] == '\0')
            putenv(termtype);
        if (chooseEditor(editor, sizeof editor) != 0)
            return -1;
        if (askFirstQuestion(editor) != 0)
            return -1;

        if (writeParamFile(retry, mode, mask, &path) != 0)
            return -1;
    }

    for (;;) {
        if (!named && runEditor(editor, sizeof editor, path) != 0)
            return -1;
        int result = readBack(path, mode, mask, named);
        if (result == 0)
            result = collectPassword(mode, mask, named);
        if (result <= 0)
            return result;
    }
}
