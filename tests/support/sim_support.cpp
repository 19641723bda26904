// sim_support.cpp — the SimTest fixture: a fresh machine in a fresh folder per test; whole host files.
#include "tests/support/sim_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Removes a tree that a test may have left read-only: permissions are given back first, since
// a folder without write permission keeps its entries from anyone but root.
void RemoveTree(const std::string& path) {
    struct stat info;
    // lstat looks at a link itself, so a link to a folder is unlinked below and its target is left
    // alone.
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            while (struct dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                // Following ".." would climb out of the tree and delete its parent.
                if (name != "." && name != "..") RemoveTree(path + "/" + name);
            }
            closedir(dir);
        }
        // rmdir takes only an empty folder, so the entries go first.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}
}  // namespace

void SimTest::SetUp() {
    SimReset();
    char cwd[4096];
    returnTo_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/simtest-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // A failed ASSERT returns from SetUp with folder_ still empty, which TearDown checks before
    // removing anything.
    ASSERT_NE(mkdtemp(name.data()), nullptr) << "no temporary folder";
    folder_ = name.data();
    ASSERT_EQ(chdir(folder_.c_str()), 0);
}

void SimTest::TearDown() {
    SimReset();  // closes the DOS handles the test left open before the folder goes
    if (chdir(returnTo_.c_str()) != 0) chdir("/");
    if (!folder_.empty()) RemoveTree(folder_);
}

std::string ProgramPath(const char* name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    // readlink adds no terminating zero; the length comes from n.
    std::string path(self, static_cast<size_t>(n));
    // For example, /b/tests/unit_tests becomes /b/tests, then /b, and "sniprow" gives /b/sniprow.
    path = path.substr(0, path.rfind('/'));  // .../tests
    path = path.substr(0, path.rfind('/'));  // the build folder
    return path + "/" + name;
}

void ExecProgram(const std::string& path, char* const* argv, char* const* envp) {
    const char* launcher = getenv("BOPSLATE_PROGRAM_LAUNCHER");
    if (!launcher || !*launcher) {
        execve(path.c_str(), argv, envp);
        return;
    }
    std::vector<std::string> words;
    std::istringstream split(launcher);
    for (std::string word; split >> word;) words.push_back(word);
    std::vector<char*> command;
    // These pointers lead into the strings of words, which must not grow or change from here to
    // the execve.
    for (std::string& word : words) command.push_back(&word[0]);
    command.push_back(const_cast<char*>(path.c_str()));
    // Starts past argv[0], since path already stands in its place: launcher "/q -L d" with argv
    // {p, "/?"} runs /q -L d path /?.
    for (char* const* a = argv + 1; *a; ++a) command.push_back(*a);
    command.push_back(nullptr);
    execve(command[0], command.data(), envp);
}

bool HostExists(const std::string& path) {
    struct stat info;
    // A link whose target is missing still counts as there.
    return lstat(path.c_str(), &info) == 0;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Buffered bytes may fail only when flushed, so the check comes after it.
    if (!out.flush()) ADD_FAILURE() << "could not write " << path;
}

void MakeHostDirs(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    // The empty part before a leading slash is skipped below, so the root is put in here.
    if (!path.empty() && path[0] == '/') partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        partial += part + "/";
        // "a/b" makes "a/", then "a/b/"; mkdir's failure on a folder already there is ignored.
        mkdir(partial.c_str(), 0755);
    }
}

void MakeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }
