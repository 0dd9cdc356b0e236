// Whole runs of the stand-in stub: start-up, the destination, the worker's
// messages, the abort button and the end of a run. The self-extracting files
// are built here from the stub, a configuration block and a small level-0
// archive of stored entries, so that each test shows exactly the bytes it
// is about.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../lzh_builder.h"
#include "harness.h"

namespace {

const std::string FOLDER_NOT_CREATED_UTF8 = "フォルダを作成できません";
const std::string FOLDER_NOT_CREATED_SJIS =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

struct Entry {
    std::string name;  // separators `\` as an archiver writes them
    std::string data;
    bool damaged = false;  // store a CRC that does not match
};

// A level-0 header with CRC (S - n = 22) and the stored data behind it.
std::string level0_entry(const Entry& e)
{
    std::string h;
    h += "-lh0-";
    lzh::put32(h, static_cast<uint32_t>(e.data.size()));
    lzh::put32(h, static_cast<uint32_t>(e.data.size()));
    lzh::put32(h, (40u << 25) | (1u << 21) | (1u << 16));  // 2020-01-01 00:00
    h += '\x20';                                     // attribute
    h += '\0';                                       // level 0
    h += static_cast<char>(e.name.size());
    h += e.name;
    uint16_t crc = lzh::crc16_of(e.data) ^ (e.damaged ? 0x1234 : 0);
    h += static_cast<char>(crc & 0xFF);
    h += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + e.data;
}

std::string archive(const std::vector<Entry>& entries)
{
    std::string out;
    for (const Entry& e : entries)
        out += level0_entry(e);
    return out + '\0';
}

std::string counted(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

struct Block {
    std::string title;
    bool under_program_files = false;
    std::string destination;
    std::string link_target;
    unsigned char options[3] = {0, 0, 0};  // Start menu, desktop, Send To
    std::string launch;
    std::string shortcut_name;
};

std::string config_block(const Block& b)
{
    return std::string("\x01", 1) + counted(b.title) + static_cast<char>(b.under_program_files) +
           counted(b.destination) + counted(b.link_target) +
           std::string(reinterpret_cast<const char*>(b.options), 3) + counted(b.launch) +
           counted(b.shortcut_name);
}

const std::string NO_CONFIGURATION(1, '\0');

// The stub padded to the payload offset.
std::string stub()
{
    std::string bytes = e2e::read_file(VORNSFX_STUB);
    bytes.resize(VORNSFX_PAYLOAD_OFFSET, '\0');
    return bytes;
}

// A sandbox: `run` is where the program is started, `drives` stands for the
// drive letters, `home` is the user's home (with a desktop folder), and
// `bin` comes first on PATH, with an xdg-open that notes what it was asked
// to open in `opened`. The self-extracting file lies beside them.
struct Sandbox {
    std::string root = e2e::make_temp_dir("vornsfx-standin");
    std::string run = root + "/run";
    std::string drives = root + "/drives";
    std::string home = root + "/home";
    std::string opened = root + "/opened";
    std::string program = root + "/setup";

    explicit Sandbox(const std::string& payload)
    {
        e2e::write_file(run + "/.keep", "");
        e2e::write_file(drives + "/c/.keep", "");
        e2e::write_file(home + "/Desktop/.keep", "");
        e2e::write_file(root + "/bin/xdg-open",
                        "#!/bin/sh\nprintf '%s' \"$1\" >" + opened + ".tmp && mv " + opened + ".tmp " + opened + "\n");
        chmod((root + "/bin/xdg-open").c_str(), 0755);
        e2e::write_file(program, stub() + payload);
        chmod(program.c_str(), 0755);
    }
    ~Sandbox() { e2e::remove_tree(root); }

    // The environment of a run: the sandbox's drives, home and PATH, and a
    // UTF-8 locale unless `env` names one.
    std::vector<std::pair<std::string, std::string>> environment(
        std::vector<std::pair<std::string, std::string>> env = {}) const
    {
        env.push_back({"VORNSFX_DRIVES", drives});
        env.push_back({"HOME", home});
        env.push_back({"XDG_DATA_HOME", home + "/.local/share"});
        env.push_back({"XDG_CONFIG_HOME", home + "/.config"});
        env.push_back({"PATH", root + "/bin:" + std::string(getenv("PATH"))});
        bool has_locale = false;
        for (auto& [k, v] : env)
            has_locale |= k == "LC_ALL";
        if (!has_locale)
            env.push_back({"LC_ALL", "C.UTF-8"});
        return env;
    }

    e2e::RunResult start(std::vector<std::pair<std::string, std::string>> env = {})
    {
        return e2e::run({program}, {.cwd = run, .env = environment(env)});
    }

    // The desktop entries the run made, relative to `home`.
    std::vector<std::string> shortcuts() const
    {
        std::vector<std::string> names;
        for (auto& name : e2e::list_tree(home))
            if (name.size() > 8 && name.substr(name.size() - 8) == ".desktop")
                names.push_back(name);
        return names;
    }

    // What xdg-open was asked to open; empty when it was not run. The
    // program does not wait for it, so give it a moment (in tenths of a
    // second; less where nothing is expected).
    std::string launched(int tenths = 50) const
    {
        for (int i = 0; i < tenths && !e2e::exists(opened); ++i)
            usleep(100000);
        return e2e::exists(opened) ? e2e::read_file(opened) : "";
    }

    // Files and folders the run made, relative to `run`.
    std::vector<std::string> made() const
    {
        std::vector<std::string> names;
        for (auto& name : e2e::list_tree(run))
            if (name != ".keep")
                names.push_back(name);
        return names;
    }
};

// A run on a terminal of 80 columns: stdin, stderr and /dev/tty are a
// pseudo-terminal. Each step waits for its prompt to appear (after the
// previous one) and then types its keys.
struct Step {
    std::string prompt;
    std::string keys;
};

e2e::RunResult run_on_terminal(const std::string& program, const std::string& cwd,
                               const std::vector<std::pair<std::string, std::string>>& env,
                               const std::vector<Step>& steps = {})
{
    e2e::RunResult result;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return result;
    std::string slave = ptsname(master);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close(master);
        for (auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    size_t step = 0;
    size_t seen = 0;  // where the next prompt is looked for
    time_t deadline = time(nullptr) + 60;
    while (time(nullptr) < deadline) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the program has closed the terminal
        result.err.append(buffer, static_cast<size_t>(n));
        while (step < steps.size()) {
            size_t at = result.err.find(steps[step].prompt, seen);
            if (at == std::string::npos)
                break;
            seen = at + steps[step].prompt.size();
            const std::string& keys = steps[step].keys;
            if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                break;
            ++step;
        }
    }
    int status = 0;
    if (time(nullptr) >= deadline)
        kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

const std::vector<Entry> THREE_FILES = {
    {"a.txt", "alpha\n"},
    {"docs\\b.txt", "bravo bravo\n"},
    {"docs\\sub\\c.txt", "charlie\n"},
};

}  // namespace

TEST(StandinRun, WithoutConfigurationExtractsIntoTheCurrentFolder)
{
    Sandbox box(NO_CONFIGURATION + archive(THREE_FILES));
    auto result = box.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.made(), (std::vector<std::string>{"a.txt", "docs/", "docs/b.txt", "docs/sub/", "docs/sub/c.txt"}));
    EXPECT_EQ(e2e::read_file(box.run + "/docs/sub/c.txt"), "charlie\n");
}

TEST(StandinRun, ConfiguredDestinationIsCreatedWithItsParents)
{
    struct Case {
        Block block;
        std::string where;  // relative to the sandbox root
    } cases[] = {
        {{"", false, "out\\sub/dir"}, "run/out/sub/dir"},
        {{"Setup", false, "C:\\Apps\\Vorn"}, "drives/c/Apps/Vorn"},
        {{"", true, "Tools\\App"}, "drives/c/Program Files/Tools/App"},
        {{"", true, "D:/Data"}, "drives/d/Data"},
    };
    for (const Case& c : cases) {
        Sandbox box(config_block(c.block) + archive(THREE_FILES));
        e2e::write_file(box.drives + "/d/.keep", "");
        auto result = box.start();
        EXPECT_EQ(result.status, 0) << c.where;
        EXPECT_EQ(result.err, "") << c.where;
        std::string dir = box.root + "/" + c.where;
        EXPECT_EQ(e2e::read_file(dir + "/a.txt"), "alpha\n") << c.where;
        EXPECT_EQ(e2e::read_file(dir + "/docs/sub/c.txt"), "charlie\n") << c.where;
        if (c.where.rfind("run/", 0) != 0) {
            EXPECT_TRUE(box.made().empty()) << c.where;
        }
    }
}

TEST(StandinRun, UncreatableDestinationWarnsAndExtractsNothing)
{
    struct Case {
        const char* locale;
        std::string text;  // the warning as the terminal's character set shows it
    } cases[] = {
        {"C.UTF-8", FOLDER_NOT_CREATED_UTF8},
        {"C", FOLDER_NOT_CREATED_SJIS},  // no conversion: the bytes as they are
    };
    for (const Case& c : cases) {
        Sandbox box(config_block({"", false, "file\\sub"}) + archive(THREE_FILES));
        e2e::write_file(box.run + "/file", "not a folder");
        auto result = box.start({{"LC_ALL", c.locale}});
        EXPECT_EQ(result.status, 0) << c.locale;
        EXPECT_EQ(result.err, "Error: " + c.text + "\n") << c.locale;
        EXPECT_EQ(box.made(), std::vector<std::string>{"file"}) << c.locale;
    }
}

TEST(StandinRun, TruncatedPayloadDoesNotStart)
{
    std::string block = config_block({"Title", false, "out"});
    const std::string payloads[] = {
        "",                                  // the bare stub
        block.substr(0, 4),                  // inside the destination
        block.substr(0, block.size() - 1),   // the last length byte missing
    };
    for (const std::string& payload : payloads) {
        Sandbox box(payload);
        auto result = box.start();
        EXPECT_EQ(result.status, 1) << payload.size();
        EXPECT_EQ(result.err, "") << payload.size();
        EXPECT_TRUE(box.made().empty()) << payload.size();
    }
}

TEST(StandinRun, AbortDeletesTheFileBeingWrittenAndKeepsEarlierOnes)
{
    std::string big(4 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + (i >> 11));
    Sandbox box(NO_CONFIGURATION + archive({{"first.txt", "first\n"}, {"big.bin", big}, {"last.txt", "last\n"}}));
    // Ctrl-C once the bar has moved twice: inside big.bin.
    auto result = box.start({{"VORNSFX_TEST_ABORT_AFTER", "2"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.made(), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(e2e::read_file(box.run + "/first.txt"), "first\n");
}

TEST(StandinRun, ClosingTheWindowDuringExtractionEndsTheRun)
{
    std::string big(4 << 20, 'x');
    Block block{"Setup", false, "out", "first.txt", {3, 3, 3}, "first.txt", ""};
    Sandbox box(config_block(block) +
                archive({{"first.txt", "first\n"}, {"big.bin", big}, {"last.txt", "last\n"}}));
    // The window is closed (SIGTERM) while the worker still writes big.bin:
    // the worker stops as for the abort button, its partly written file is
    // deleted, the earlier file stays, and nothing follows.
    auto result = box.start({{"VORNSFX_TEST_CLOSE_AFTER", "2"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.made(), (std::vector<std::string>{"out/", "out/first.txt"}));
    EXPECT_EQ(e2e::read_file(box.run + "/out/first.txt"), "first\n");
    EXPECT_EQ(box.shortcuts(), std::vector<std::string>{});
    EXPECT_EQ(box.launched(10), "");
}

TEST(StandinRun, ClosingTheWindowOnceTheLastByteIsWrittenStillEndsAsAborted)
{
    // Two entries of 10 bytes: the bar moves to 50 and then to 100. The
    // window is closed on the second move, when the worker has written the
    // last byte but not yet ended: whichever last message it then posts,
    // the run ends as aborted, without the last file, shortcuts or launch.
    Block block{"Setup", false, "out", "a.txt", {3, 3, 3}, "a.txt", ""};
    Sandbox box(config_block(block) + archive({{"a.txt", "0123456789"}, {"b.txt", "abcdefghij"}}));
    auto result = box.start({{"VORNSFX_TEST_CLOSE_AFTER", "2"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.made(), (std::vector<std::string>{"out/", "out/a.txt"}));
    EXPECT_EQ(box.shortcuts(), std::vector<std::string>{});
    EXPECT_EQ(box.launched(10), "");

    // The same archive without the close: both files, the shortcuts and the
    // launch, so the bar does move exactly twice.
    Sandbox whole(config_block(block) + archive({{"a.txt", "0123456789"}, {"b.txt", "abcdefghij"}}));
    result = whole.start({{"VORNSFX_TEST_CLOSE_AFTER", "3"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(whole.made(), (std::vector<std::string>{"out/", "out/a.txt", "out/b.txt"}));
    EXPECT_EQ(whole.shortcuts().size(), 3u);
    EXPECT_EQ(whole.launched(), whole.run + "/out/a.txt");
}

// Ctrl-C while the program is still starting: the run is stopped where it
// looks for its own file, before it has read anything, and the signal is
// sent then. It must be the abort button, not the end of the process.
TEST(StandinRun, CtrlCWhileTheProgramStartsIsNotAKill)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the system call is found in x86-64 registers";
#else
    Sandbox box(NO_CONFIGURATION + archive(THREE_FILES));
    auto env = box.environment();
    pid_t pid = fork();
    if (pid == 0) {
        for (auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(box.run.c_str()) != 0)
            _exit(126);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(125);
        execl(box.program.c_str(), box.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);  // stopped by its exec
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
        GTEST_SKIP() << "this system lets no process trace another";
    ASSERT_TRUE(WIFSTOPPED(status));
    bool at_own_path = false;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
        if (!WIFSTOPPED(status))
            break;
        user_regs_struct regs;
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (regs.orig_rax == SYS_readlink) {  // readlink("/proc/self/exe")
            at_own_path = true;
            break;
        }
    }
    if (!at_own_path) {
        ADD_FAILURE() << "the program never looked for its own file";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return;
    }
    kill(pid, SIGINT);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The abort may land before the first entry or after any of them; what
    // was made is whole.
    if (e2e::exists(box.run + "/a.txt")) {
        EXPECT_EQ(e2e::read_file(box.run + "/a.txt"), "alpha\n");
    }
#endif
}

TEST(StandinRun, DamagedEntryStopsTheWalkWithAMessage)
{
    Sandbox box(NO_CONFIGURATION +
                archive({{"one.txt", "one\n"}, {"two.txt", "two\n", true}, {"three.txt", "three\n"}}));
    auto result = box.start();
    EXPECT_EQ(result.status, 0);
    // One line: no caption of its own, the entry's name in the text.
    EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("two.txt"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(box.made(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST(StandinRun, UnknownHeaderLayoutIsReportedUnderTheDefaultTitle)
{
    // A level-0 header one byte too long for its name (S - n = 23).
    std::string bad = level0_entry({"x.txt", "x"});
    bad[0] = static_cast<char>(bad[0] + 1);
    bad.insert(bad.size() - 1, 1, '\0');
    Sandbox box(config_block({"My Title", false, ""}) + level0_entry({"ok.txt", "ok"}) + bad + '\0');
    auto result = box.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Vorn SFX: Unknown header\n");
    EXPECT_EQ(box.made(), std::vector<std::string>{"ok.txt"});
}

// Real archives from other archivers, packed by vornsfx-pack with a
// destination: every file comes out with its size and CRC-16, inside the
// destination, and the run is silent.
TEST(StandinRun, PackedCorpusArchivesExtractIntoTheDestination)
{
    struct Row {
        std::string method, path;
        uint32_t size;
        std::string crc;
    };
    std::map<std::string, std::vector<Row>> archives;
    std::istringstream manifest(e2e::read_file(std::string(VORNSFX_CORPUS) + "/MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        if (f.size() == 6)
            f.push_back("");  // an empty path (a level-2 folder entry)
        ASSERT_EQ(f.size(), 7u) << line;
        archives[f[0]].push_back({f[1], f[6], static_cast<uint32_t>(std::stoul(f[4])), f[5]});
    }
    ASSERT_FALSE(archives.empty());

    for (const auto& [name, rows] : archives) {
        Sandbox box("");
        auto packed = e2e::run({VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", box.program, "--title", "Corpus",
                                "--dest", "out\\corpus", std::string(VORNSFX_CORPUS) + "/" + name});
        ASSERT_EQ(packed.status, 0) << name << ": " << packed.err;
        auto result = box.start();
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        for (const Row& row : rows) {
            if (row.method == "-lhd-")
                continue;
            std::string path = row.path;
            while (!path.empty() && path[0] == '/')  // absolute paths land inside
                path.erase(0, 1);
            std::string file = box.run + "/out/corpus/" + path;
            ASSERT_TRUE(e2e::exists(file)) << name << ": " << path;
            if (row.size > (64u << 20)) {
                // h2_huge.lzh: the stub compared its CRC (no message above);
                // only the size is checked here, without reading it in.
                struct stat st;
                EXPECT_EQ(stat(file.c_str(), &st), 0);
                EXPECT_EQ(static_cast<uint64_t>(st.st_size), row.size) << name << ": " << path;
                continue;
            }
            std::string data = e2e::read_file(file);
            EXPECT_EQ(data.size(), row.size) << name << ": " << path;
            char crc[8];
            snprintf(crc, sizeof crc, "%04x", lzh::crc16_of(data));
            EXPECT_EQ(crc, row.crc) << name << ": " << path;
        }
        for (const std::string& made : box.made())
            EXPECT_EQ(made.rfind("out/", 0), 0u) << name << ": " << made;
    }
}

TEST(StandinTerminal, ProgressIsOneLineRedrawnInPlace)
{
    Sandbox box(config_block({"Setup", false, ""}) +
                archive({{"a.txt", "alpha\n"}, {"big.bin", std::string(1 << 20, 'b')}}));
    auto result = run_on_terminal(box.program, box.run, box.environment(), {{"]: ", "\r"}});
    EXPECT_EQ(result.status, 0);
    // After the dialog, the title, then the line: carriage return, clear to
    // its end, the bar, the percentage and the entry; the last state stays
    // on the screen.
    const std::string dialog_end = "「送る」に登録する: no (fixed)\r\n";
    size_t window = result.err.find(dialog_end);
    ASSERT_NE(window, std::string::npos) << result.err;
    EXPECT_EQ(result.err.substr(window + dialog_end.size(), 7), "Setup\r\n");
    EXPECT_NE(result.err.find("\r\033[K[##########          ]  50% big.bin"), std::string::npos);
    const std::string last = "\r\033[K[####################] 100% big.bin\r\n";
    ASSERT_GE(result.err.size(), last.size());
    EXPECT_EQ(result.err.substr(result.err.size() - last.size()), last);
    EXPECT_EQ(e2e::read_file(box.run + "/big.bin").size(), 1u << 20);
}

TEST(StandinTerminal, MessageBoxWaitsForEnter)
{
    Sandbox box(config_block({"", false, "file\\sub"}) + archive(THREE_FILES));
    e2e::write_file(box.run + "/file", "not a folder");
    const std::string prompt = "Error: " + FOLDER_NOT_CREATED_UTF8 + "  [Enter]";
    auto result = run_on_terminal(box.program, box.run, box.environment(), {{"]: ", "\r"}, {prompt, "\r"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find(prompt), std::string::npos) << result.err;
    EXPECT_EQ(box.made(), std::vector<std::string>{"file"});
}

// The options dialog as questions on the terminal: Enter keeps what is in
// brackets, a typed folder replaces the destination, y/n set a box, and
// "q" or Ctrl-C cancel before anything is made.
TEST(StandinTerminal, OptionsDialogAsksForTheDestinationAndTheOfferedShortcuts)
{
    const std::string destination = "解凍先ﾌｫﾙﾀﾞ [C:\\Apps\\Vorn]: ";
    const std::string start_menu = "スタートメニューに登録する [Y/n]: ";
    const std::string desktop = "デスクトップにショートカットを作成する [y/N]: ";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string folder;                  // where the files land, under the sandbox
        std::vector<std::string> shortcuts;  // under home
    } cases[] = {
        {"accept",
         {{destination, "\r"}, {start_menu, "\r"}, {desktop, "\r"}},
         "drives/c/Apps/Vorn",
         {".local/share/applications/Vorn.desktop", ".local/share/vornsfx/send-to/Vorn.desktop"}},
        {"change",
         {{destination, "Other\\Place\r"}, {start_menu, "maybe\r"}, {start_menu, "n\r"}, {desktop, "y\r"}},
         "run/Other/Place",
         {".local/share/vornsfx/send-to/Vorn.desktop", "Desktop/Vorn.desktop"}},
        {"q", {{destination, "q\r"}}, "", {}},
        {"Ctrl-C", {{destination, "\r"}, {start_menu, "\r"}, {desktop, "\x03"}}, "", {}},
    };
    for (const Case& c : cases) {
        Block block{"Setup", false, "C:\\Apps\\Vorn", "a.txt", {3, 1, 2}, "a.txt", "Vorn"};
        Sandbox box(config_block(block) + archive(THREE_FILES));
        auto result = run_on_terminal(box.program, box.run, box.environment(), c.steps);
        EXPECT_EQ(result.status, 0) << c.name;
        if (!c.folder.empty()) {
            EXPECT_NE(result.err.find("「送る」に登録する: yes (fixed)"), std::string::npos)
                << c.name << ": " << result.err;
        }
        EXPECT_EQ(box.shortcuts(), c.shortcuts) << c.name;
        if (c.folder.empty()) {
            EXPECT_EQ(box.made(), std::vector<std::string>{}) << c.name;
            EXPECT_EQ(e2e::list_tree(box.drives), (std::vector<std::string>{"c/", "c/.keep"})) << c.name;
            EXPECT_EQ(box.launched(10), "") << c.name;
            continue;
        }
        std::string where = box.root + "/" + c.folder;
        EXPECT_EQ(e2e::read_file(where + "/docs/sub/c.txt"), "charlie\n") << c.name;
        EXPECT_EQ(box.launched(), where + "/a.txt") << c.name;
    }
}

// Without a terminal the run takes the block's choices as they are; after a
// damaged entry there are no shortcuts and no launch.
TEST(StandinRun, WithoutATerminalTheBlocksShortcutsAreMadeAndTheFileOpened)
{
    std::vector<Entry> files = {{"bin\\tool.exe", "tool\n"}, {"readme.txt", "read me\n"}};
    Block block{"Setup", false, "C:\\Apps\\Vorn", "bin\\tool.exe", {3, 2, 1}, "readme.txt", ""};
    Sandbox box(config_block(block) + archive(files));
    auto result = box.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(box.shortcuts(),
              (std::vector<std::string>{".local/share/applications/tool.desktop", "Desktop/tool.desktop"}));
    std::string dest = box.drives + "/c/Apps/Vorn";
    EXPECT_NE(e2e::read_file(box.home + "/Desktop/tool.desktop").find("\nExec=xdg-open file://" + dest + "/bin/tool.exe\n"),
              std::string::npos);
    EXPECT_EQ(box.launched(), dest + "/readme.txt");

    files.insert(files.begin(), {"broken.txt", "broken\n", true});
    Sandbox failed(config_block(block) + archive(files));
    result = failed.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err, "");  // the damaged entry's message
    EXPECT_EQ(failed.shortcuts(), std::vector<std::string>{});
    EXPECT_EQ(failed.launched(10), "");
}

// Each way an install can come out incomplete ends the run with its own
// message and without shortcuts or launch: a file that cannot be created,
// a write that fails (a file size limit, inherited by the stub), a header
// cut short.
TEST(StandinRun, IncompleteInstallWarnsAndMakesNoShortcuts)
{
    std::string big(300000, 'b');
    std::string cut = level0_entry({"cut.txt", "data"}).substr(0, 12);
    struct Case {
        const char* what;
        std::string archive;
        std::string message;  // UTF-8
        const char* size_limit;  // in 512-byte blocks, or none
    } cases[] = {
        {"uncreatable", archive({{"clash", "data"}}), "ファイル clash を作成できません。", nullptr},
        {"unwritable", archive({{"big.bin", big}}), "ファイル big.bin を書き込めません。", "200"},
        {"header cut short", level0_entry({"a.txt", "alpha\n"}) + cut, "書庫が壊れています。", nullptr},
    };
    for (const Case& c : cases) {
        Block block{"Setup", false, "", "a.txt", {2, 2, 2}, "a.txt", "Vorn"};
        Sandbox box(config_block(block) + level0_entry({"a.txt", "alpha\n"}) + c.archive);
        e2e::write_file(box.run + "/clash/.keep", "");
        std::vector<std::string> argv = {box.program};
        if (c.size_limit)
            argv = {"/bin/sh", "-c", std::string("trap '' XFSZ; ulimit -f ") + c.size_limit + "; exec \"$0\"",
                    box.program};
        auto result = e2e::run(argv, {.cwd = box.run, .env = box.environment()});
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_EQ(result.err, "Error: " + c.message + "\n") << c.what;
        EXPECT_EQ(e2e::read_file(box.run + "/a.txt"), "alpha\n") << c.what;
        EXPECT_EQ(box.shortcuts(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(box.launched(10), "") << c.what;
    }
}
