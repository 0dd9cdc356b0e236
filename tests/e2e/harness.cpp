/*
 * Runs the project's binaries for the end-to-end tests and handles files as raw bytes. run forks a
 * child whose standard input, output and error are pipes. It builds the child's environment from
 * the caller's variables, then a scratch home shared by every call, then the inherited
 * environment. It polls until both output pipes close or a deadline passes, and then reaps the
 * child. The file helpers create uniquely named temporary folders, remove trees while ignoring
 * errors, read and write whole files, and list trees in sorted order so that two listings can be
 * compared.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The inherited environment, which is copied entry by entry into the child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

// A home of our own for every program the tests run, so that a stub that
// makes shortcuts makes them there and not in the home of whoever runs the
// tests; its xdg-open, first on PATH, opens nothing. Removed at exit.
struct ScratchHome {
    // This initialiser runs before the constructor body, so the folder exists by the time xdg-open
    // is written into it.
    std::string root = make_temp_dir("vornsfx-home");
    std::vector<std::pair<std::string, std::string>> env;

    ScratchHome()
    {
        write_file(root + "/bin/xdg-open", "#!/bin/sh\nexit 0\n");
        // Made executable so that lookups through PATH find and run it ahead of any xdg-open
        // further along.
        chmod((root + "/bin/xdg-open").c_str(), 0755);
        // getenv returns null when PATH is unset; in that case /usr/bin:/bin follows the scratch
        // bin folder.
        const char* path = getenv("PATH");
        env = {{"HOME", root + "/home"},
               {"XDG_DATA_HOME", root + "/home/.local/share"},
               {"XDG_CONFIG_HOME", root + "/home/.config"},
               {"PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    }
    ~ScratchHome() { remove_tree(root); }
};

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe))
        throw std::runtime_error("pipe failed");

    // The caller's variables, then the scratch home's where the caller does
    // not set them, then the rest of ours.
    static ScratchHome scratch;
    std::vector<std::pair<std::string, std::string>> env = options.env;
    // A scratch variable is added only when the caller has not set the same key, so a HOME passed
    // by the caller takes precedence.
    for (auto& [k, v] : scratch.env) {
        bool given = false;
        for (auto& entry : options.env)
            given |= entry.first == k;
        if (!given)
            env.push_back({k, v});
    }
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Matching on "KEY=" rather than on the bare key means that replacing PATH does not also
        // drop a variable such as PATHEXT.
        for (auto& [k, v] : env)
            if (entry.compare(0, k.size() + 1, k + "=") == 0)
                replaced = true;
        if (!replaced)
            env_strings.push_back(entry);
    }
    for (auto& [k, v] : env)
        env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // execve takes non-const char pointers, so the arguments are copied into strings whose buffers
    // can be handed over.
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy)
        args.push_back(s.data());
    args.push_back(nullptr);

    // Everything the child needs is built before fork, so after the fork the child calls only
    // dup2, close, setpgid, chdir, execve and _exit.
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // The child leads a new process group, so kill(-pid) at the deadline also reaches the
        // programs it starts, such as a reader run through sh.
        setpgid(0, 0);
        // Exit status 126 means the working folder could not be entered, and 127 means execve
        // failed; execve does not search PATH, so args[0] must be a path.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent drops the child's ends of the pipes; if it kept them open, the output pipes would
    // never report end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    // With no input, stdin is closed at once, so the child reads end of file instead of waiting.
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Non-blocking, so a full pipe makes write return short instead of stalling the loop that
        // drains stdout and stderr.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // Without this, a child that exits without reading its input would kill this process with
    // SIGPIPE on the next write; with SIGPIPE ignored, the write fails and stdin is closed. The
    // setting stays in force for the whole process.
    signal(SIGPIPE, SIG_IGN);
    time_t deadline = time(nullptr) + options.timeout_seconds;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open)
            fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (time(nullptr) > deadline) {
            kill(-pid, SIGKILL);
            break;
        }
        // The 200 ms timeout lets the deadline be checked again even while the child writes
        // nothing, and an interrupted poll simply loops.
        if (poll(fds, n, 200) <= 0)
            continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, options.input.data() + written, options.input.size() - written);
                if (w > 0)
                    written += static_cast<size_t>(w);
                // Partial writes advance written; stdin is closed once all the input has been sent
                // or a write fails.
                if (w < 0 || written == options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            // A read that returns zero or an error marks that pipe as closed; POLLHUP also arrives
            // here and reads as zero.
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out_pipe[0] ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<size_t>(r));
            } else {
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // The child is reaped without blocking, every 10 ms, so a child that keeps running after
    // closing its outputs is still killed once the deadline passes.
    while (true) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (time(nullptr) > deadline)
            kill(-pid, SIGKILL);
        usleep(10000);
    }
    // A signal becomes 128 plus its number, so the SIGKILL sent at the deadline reads as 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string make_temp_dir(const std::string& name)
{
    // mkdtemp replaces the XXXXXX in place and creates the folder, which is why it needs a
    // writable buffer.
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_tree(const std::string& path)
{
    // Errors are ignored, so removing a folder that is already gone does nothing.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    fs::path p(path);
    // Parent folders are created first, so a nested path can be written in a single call.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link that points to nothing still counts as
    // existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> list_tree(const std::string& root)
{
    std::vector<std::string> names;
    // The iterator does not descend into linked folders. is_directory does follow links, so a link
    // to a folder is listed with '/' but its contents are not walked. A missing root throws.
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            rel += '/';
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace e2e
