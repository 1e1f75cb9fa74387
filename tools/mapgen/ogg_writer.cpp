/*
 * Encodes a voice prompt by running oggenc as a child process: the samples go to it through a
 * temporary WAV file, and the result comes back through a pipe into memory. The target file is
 * written only after the encoder has exited with status 0.
 */
#include "tools/mapgen/ogg_writer.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/mapgen/output_files.h"

extern char** environ;

bool write_ogg_file(const std::string& path, const XrWavDef& def, int quality)
{
    // The encoder reads its input from a temporary file, never put in
    // place, and writes to a pipe: a write that fails leaves its status at
    // 0, and the output is written here.
    XrOutputFiles input;
    std::string error;
    const std::string source = input.add(path + ".source.wav", error);
    int out[2];
    // The pipe is made last, so a failure before it leaves no descriptors to close. Close-on-exec
    // keeps both ends out of the child; the copy made on its standard output stays open.
    if (source.empty() || !input.write(path + ".source.wav", wav_file(def), error) || ::pipe2(out, O_CLOEXEC) != 0)
        return false;
    const std::string q = std::to_string(quality);
    std::vector<std::string> args = {"oggenc", "-Q", "-q", q, "-o", "-", source};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "oggenc", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::vector<BYTE> encoded;
    BYTE buffer[1 << 16];
    // Read to the end before waiting, since an encoder facing a full pipe would never exit. The
    // end is seen only because our own write end is closed.
    for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        encoded.insert(encoded.end(), buffer, buffer + n);
    }
    ::close(out[0]);
    // Stays -1 when nothing was started, which does not count as a normal exit below.
    int status = -1;
    if (started)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && xr_write_file_atomic(path, encoded, error);
}
