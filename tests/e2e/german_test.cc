// The tool under LANG=de_DE.UTF-8: German messages and prompts, the
// parameter file written in German with its labels in English, and that
// form read back with its placeholders recognised.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "pty_session.h"
#include "sandbox_files.h"
#include "scripted_editor.h"
#include "text_match.h"

namespace
{

const char TOOL[] = "/usr/sbin/tarncfg";
const char SIM_EDITOR[] = SIM_EDITOR_PROGRAM;
const char PASSWORD[] = "Geheim-42";
const std::string SEPARATOR(72, '-');

PtyOptions germanRun(const std::vector<std::string> &args, bool separateStderr)
{
    PtyOptions opt;
    opt.argv.push_back(TOOL);
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    opt.env = {{"LANG", "de_DE.UTF-8"}, {"EDITOR", SIM_EDITOR}};
    opt.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    opt.separateStderr = separateStderr;
    return opt;
}

class German : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(
            system(
                "for s in slpuasa tarn_pellamcd nscd; do "
                "/etc/rc.d/init.d/$s stop >/dev/null 2>&1; done; "
                "rm -rf /etc/tarncfg.inp /tmp/tarncfg.inp /etc/opt/tarn/tarn.conf " SIM_EDITOR_SHELL
                " /root/edits /root/seen.* /root/*.inp /var/tarn " SIM_CALLS_DIR " " SIM_TRACE),
            0);
        ASSERT_TRUE(sandbox_writeFile(SIM_PACKAGES, SIM_ALL_PACKAGES));
    }
};

// An install of the server with a new tree, as a German administrator does
// it: the first edit leaves the form as written, so every placeholder must
// read as a missing value; the second fills the value lines, whose labels
// stay English; an empty password is refused through the yes/no prompt.
TEST_F(German, InstallDialogueAndForm)
{
    // every call keeps a copy of the form; the second fills it in
    scriptEditorCalls({"", editorSetsValues({{"Admin Name and Context", "CN=admin.O=corp"},
                                             {"Tree Name", "CORP_TREE"},
                                             {"Create TARN Tree", " yes"},
                                             {"Server Context", "O=corp"}})});

    PtyHandle session(pty_start(germanRun({"-install", "-m", "tarn"}, false)));

    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(pty_expect(s, "Der Dienst „slpuasa“ wird gestartet... Fertig.\r\n"));
    ASSERT_TRUE(pty_expect(s,
                           "Ihr Standardeditor „/usr/lib/tarnsim/editor“ wird jetzt geöffnet.\r\n"
                           "Geben Sie „exit“ ein, um das Programm zu beenden, oder drücken Sie "
                           "<Enter>, um fortzufahren ..."));
    pty_type(s, "");
    // the admin name is the first row: its placeholder was not taken as a value
    ASSERT_TRUE(pty_expect(s, "Fehlender oder ungültiger Wert für „Admin Name and Context“.\r\n"
                              "Erforderliche Parameter fehlen. Erneut versuchen? "
                              "(y = ja, n = nein): "));
    pty_type(s, "j"); // anything but n is yes here
    ASSERT_TRUE(pty_expect(s, "Geben Sie das Kennwort für CN=admin.O=corp ein:"));
    EXPECT_FALSE(pty_echo_on(s));
    pty_type(s, "");
    ASSERT_TRUE(pty_expect(
        s, "Sie haben ein leeres Kennwort eingegeben. Eingabe bestätigen? (y = ja, n = nein):"));
    pty_type(s, "n");
    ASSERT_TRUE(pty_expect(s, "Geben Sie das Kennwort für CN=admin.O=corp ein:"));
    pty_type(s, PASSWORD);
    ASSERT_TRUE(pty_expect(s, "Geben Sie das Kennwort für CN=admin.O=corp erneut ein:"));
    pty_type(s, "anders");
    ASSERT_TRUE(pty_expect(s, "Die Kennwörter stimmen nicht überein. Bitte erneut versuchen.\r\n"
                              "Geben Sie das Kennwort für CN=admin.O=corp ein:"));
    pty_type(s, PASSWORD);
    ASSERT_TRUE(pty_expect(s, "Geben Sie das Kennwort für CN=admin.O=corp erneut ein:"));
    pty_type(s, PASSWORD);
    EXPECT_EQ(pty_wait(s), 0) << pty_transcript(s);
    EXPECT_FALSE(contains(pty_output(s), PASSWORD)) << pty_transcript(s);
    session.reset();

    std::string form = sandbox_readFile("/root/seen.1");
    EXPECT_EQ(form.substr(0, form.find("---")),
              "# TARNCFG: Parameter für die Installation\n"
              "# Bitte geben Sie die Werte der folgenden Parameter ein, speichern Sie die Datei "
              "und beenden Sie den Editor.\n"
              "# Angezeigt werden die aktuellen oder empfohlenen Werte der Parameter; Sie können "
              "sie ändern.\n"
              "# Gemeinsame Eingabeparameter für die Installation\n\n");
    EXPECT_TRUE(contains(form, SEPARATOR +
                                   "\n# Parametername: Tree Name\n"
                                   "# Beschreibung: Der Name des TARN-Baums. Zulässig sind "
                                   "Buchstaben, Ziffern, _ und -\n"
                                   "# Beispiel: Tree Name(ktl.base.tree-name):CORPORATE_TREE\n"
                                   "# Erforderlich: ja\n" +
                                   SEPARATOR + "\nTree Name:**********\n\n"))
        << form;
    EXPECT_TRUE(contains(form, "\n# Parameter des Moduls tarn\n\n" + SEPARATOR)) << form;
    EXPECT_TRUE(contains(form, "# Beschreibung: Der Kontext, in dem das TARN-Serverobjekt liegen "
                               "soll.\n               Bei einem Baum mit DNS-Wurzel"))
        << form;
    EXPECT_TRUE(contains(form, "# Erforderlich: nein\n" + SEPARATOR + "\nIP Address:**********\n"))
        << form;
    for (const char *line :
         {"\nAdmin Name and Context:**********\n", "\nCreate TARN Tree:**********\n",
          "\nServer Context:**********\n", "\nDB Files Dir:/var/tarn/dib\n"}) {
        EXPECT_TRUE(contains(form, line)) << line << form;
    }

    // the values typed into the German form reached the plug-in; the
    // optional IP address left at its placeholder stayed unset
    bool installed = false;
    for (const std::string &line : sandbox_traceLines())
        if (line.rfind("tarn_install 1 \"CORP_TREE\" \"CN=admin.O=corp\" pw:", 0) == 0) {
            EXPECT_TRUE(endsWith(line, " \"O=corp\" 1 NULL 0")) << line;
            installed = true;
        }
    EXPECT_TRUE(installed) << sandbox_readFile(SANDBOX_TRACE);
    EXPECT_TRUE(contains(sandbox_readFile("/etc/tarncfg.inp"),
                         "# Erforderlich: ja\n" + SEPARATOR + "\nTree Name:CORP_TREE\n"));
}

struct EndCase {
    const char *name;
    std::vector<std::string> args;
    std::string file;     // written to /root/params.inp first, unless empty
    std::string expected; // on the standard error stream
    bool whole;           // the stream is exactly the expected text
    int status;
    int uid; // >= 0: run as this user
};

// Runs that end without a question: their German messages, with the
// program's, the parameters' and the tree root's names as they are.
TEST_F(German, MessagesOfRunsWithoutQuestions)
{
    const std::string rootForm = "Admin Name and Context:CN=admin.O=corp\n"
                                 "Tree Name:CORP_TREE\n"
                                 "Create TARN Tree:NO\n"
                                 "Server Context:O=corp.";
    const std::vector<std::string> rootRun = {"-install",         "-m", "tarn",  "-f",
                                              "/root/params.inp", "-k", PASSWORD};
    const std::string rootRefused = "FEHLER: „Server Context“ darf nicht auf [Root] enden.\n"
                                    "Vorgang „Installation“ für das Modul „tarn“ fehlgeschlagen.\n";
    const EndCase cases[] = {
        {"usage",
         {"-install", "-x"},
         "",
         "tarncfg: Aufruf:\ntarncfg { -install | -uninstall } [-m <Modul>]\n"
         "Mögliche Werte für Modul: tarn, pellam, veldra\n\n",
         false,
         1,
         -1},
        {"not the superuser",
         {"-install"},
         "",
         "Nur der Benutzer root darf dieses Programm ausführen.\n",
         true,
         1,
         65534},
        {"missing named file",
         {"-install", "-f", "/root/missing.inp"},
         "",
         "/root/missing.inp ist nicht vorhanden.\n",
         true,
         10,
         -1},
        {"tree root", rootRun, rootForm + "[Root]\n", rootRefused, false, 1, -1},
        {"tree root in lower case", rootRun, rootForm + "[root]\n", rootRefused, false, 1, -1},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty()) {
            ASSERT_TRUE(sandbox_writeFile("/root/params.inp", c.file));
        }
        PtyOptions opt = germanRun(c.args, true);
        opt.uid = c.uid;
        PtyHandle session(pty_start(opt));
        PtySession *s = session.get();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(pty_wait(s), c.status);
        const std::string err = pty_stderr(s);
        if (c.whole) {
            EXPECT_EQ(err, c.expected);
        } else {
            EXPECT_TRUE(contains(err, c.expected)) << err;
        }
        session.reset();
    }
}

// The store command's help in German: on the standard output, status 0, and
// the words that stand for a key and a value in the usage line are the ones
// the command summary below it uses.
TEST_F(German, StoreCommandHelp)
{
    PtyOptions opt = germanRun({"--help"}, true);
    opt.argv[0] = "/usr/sbin/tarnconf";
    PtyHandle session(pty_start(opt));
    PtySession *s = session.get();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(pty_wait(s), 0);
    EXPECT_EQ(pty_stderr(s), "");
    const std::string help = pty_output(s);
    EXPECT_EQ(help.rfind("Aufruf: tarnconf get SCHLÜSSEL | set SCHLÜSSEL WERT | unset SCHLÜSSEL "
                         "| list [--json]\r\n",
                         0),
              0u)
        << help;
    for (const char *line : {"\n  get SCHLÜSSEL ", "\n  set SCHLÜSSEL WERT ",
                             "\n  unset SCHLÜSSEL ", " SCHLÜSSEL=WERT "})
        EXPECT_TRUE(contains(help, line)) << line << help;
    EXPECT_FALSE(contains(help, "KEY")) << help;
    EXPECT_FALSE(contains(help, "VALUE")) << help;
}

} // namespace
