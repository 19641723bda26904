// doorcall_support.cpp — a host program run as a BBS runs it, and the caller's end of its line.
#include "tests/support/doorcall_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/hostio_support.h"

bool StillRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

std::string Cmd(uint8_t verb, uint8_t option) { return std::string{char(Iac), char(verb), char(option)}; }

void Peer::Decode() {
    seen.clear();
    commands.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(raw[i]);
        if (!telnet || b != Iac || i + 1 >= raw.size()) {
            seen += raw[i];
            continue;
        }
        uint8_t verb = static_cast<uint8_t>(raw[++i]);
        if (verb == Iac) {
            seen += raw[i];
        } else if (verb >= Will && i + 1 < raw.size()) {
            commands.push_back(raw.substr(i - 1, 3)), ++i;
        } else if (verb == Sb) {
            size_t end = raw.find(std::string("\xff\xf0"), i);
            if (end == std::string::npos) break;  // the rest of it has not come yet
            commands.push_back(raw.substr(i - 1, end + 2 - (i - 1)));
            i = end + 1;
        }
    }
}

bool Peer::ReadSome(int waitMs) {
    struct pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) return false;
    raw.append(buffer, static_cast<size_t>(n));
    Decode();
    return true;
}

bool Peer::ReadUntil(const std::string& needle, size_t from) {
    for (long end = NowMs() + CallMs; NowMs() < end;) {
        if (seen.find(needle, from) != std::string::npos) return true;
        if (!ReadSome(20)) {
            if (!pty) break;
            usleep(5000);
        }
    }
    return seen.find(needle, from) != std::string::npos;
}

bool Peer::ReadToEnd() {
    for (long end = NowMs() + CallMs; NowMs() < end;)
        if (!ReadSome(20)) return true;
    return false;
}

void Peer::Send(const std::string& bytes) {
    ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Peer::HangUp() {
    if (out >= 0 && out != in) close(out);
    if (in >= 0) close(in);
    in = out = -1;
}
