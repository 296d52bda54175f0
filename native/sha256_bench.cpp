// SHA-256 throughput of the portable and SHA-NI paths on whole files, against `openssl dgst
// -sha256` on the same files, measured in the same run. Usage: bench_sha256_native FILE...
// Both sides read the file from the page cache (a warm-up pass loads it) in 64 KiB reads, as the
// game verification does; openssl's time includes its process start, shown on its own as well.
#include "game/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;
using bf::game::sha256_path;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string hash_file(const char* file, bf::game::sha256_path path) {
    int fd = open(file, O_RDONLY);
    if (fd < 0) return {};
    static std::vector<unsigned char> chunk(65536);
    bf::game::sha256 h(path);
    ssize_t got;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0) h.update(chunk.data(), std::size_t(got));
    close(fd);
    return bf::game::sha256_hex(h.finish());
}

// Runs openssl with its output thrown away; returns false when it did not run or failed.
bool run_openssl(const char* file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("openssl"), const_cast<char*>("dgst"), const_cast<char*>("-sha256"),
                    const_cast<char*>(file), nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string openssl_digest(const char* file) {
    std::string command = std::string("openssl dgst -sha256 -r '") + file + "'";
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    std::size_t got = std::fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, got);
}

template <class F> double best_of(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        f();
        const double t = seconds_since(start);
        if (t < best) best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    char empty_template[] = "/tmp/sha256_bench_empty_XXXXXX";
    const int empty_fd = mkstemp(empty_template);
    if (empty_fd < 0) return 1;
    close(empty_fd);
    const double openssl_start = best_of(10, [&] { run_openssl(empty_template); });
    unlink(empty_template);

    std::printf("sha256 (native), best of several runs; ratio = our throughput / openssl's\n");
    std::printf("SHA-NI on this CPU: %s; openssl start-up alone %.1f ms\n",
                bf::game::sha256_ni_supported() ? "yes" : "no", openssl_start * 1e3);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const char* file = argv[i];
        struct stat st;
        if (stat(file, &st) != 0) {
            std::fprintf(stderr, "cannot stat %s\n", file);
            return 1;
        }
        const double mb = double(st.st_size) / 1e6;
        const int runs = st.st_size > (64 << 20) ? 3 : 10;

        const std::string expected = openssl_digest(file);
        const double t_openssl = best_of(runs, [&] {
            if (!run_openssl(file)) ++failures;
        });
        std::printf("%s (%.1f MB)\n", file, mb);
        std::printf("  %-22s %9.2f ms %8.0f MB/s  baseline", "openssl dgst -sha256", t_openssl * 1e3, mb / t_openssl);
        // Net of its start-up only where that is small beside the hashing, or the figure is noise.
        if (t_openssl > 5 * openssl_start)
            std::printf(" (%.0f MB/s without its start-up)\n", mb / (t_openssl - openssl_start));
        else
            std::printf(" (mostly its start-up)\n");
        for (auto path : {bf::game::sha256_path::sha_ni, bf::game::sha256_path::portable}) {
            if (path == bf::game::sha256_path::sha_ni && !bf::game::sha256_ni_supported()) continue;
            if (hash_file(file, path) != expected) {
                std::printf("  %s: digest differs from openssl's\n", bf::game::sha256_path_name(path));
                ++failures;
                continue;
            }
            const double t = best_of(runs, [&] { hash_file(file, path); });
            std::printf("  %-22s %9.2f ms %8.0f MB/s  ratio %.2f\n", bf::game::sha256_path_name(path), t * 1e3, mb / t,
                        t_openssl / t);
        }
    }
    return failures == 0 ? 0 : 1;
}
