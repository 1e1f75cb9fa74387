// Applying difference files in the Generic Diff Format (GDIFF): after the
// header D1 FF D1 FF 04, DATA commands (literal bytes) and COPY commands (a
// range of the old data) rebuild the new data; command 0 ends the file.
// Integers are big-endian.
#pragma once

#include <cstdint>

#include "common/container/xr_defs.h"

class XrStorageAccessor;

// Called for every block written to the target.
typedef void (*XrGdiffProgress)(const BYTE* bytes, std::uint32_t length, void* user_data);

// Applies diff to old into out (a different storage than old); true on
// success. Without keep_output the target is first emptied and grown with
// every block. A truncated difference (no end command), a COPY outside the
// old data and any failed storage operation give false; the target then
// holds what was written so far.
bool apply_gdiff(XrStorageAccessor* old, XrStorageAccessor* diff, XrStorageAccessor* out, bool keep_output,
                 XrGdiffProgress progress, void* user_data);

// The same work in steps, so that a long difference does not hold the
// caller: each step writes at least budget bytes (in pieces of at most
// 64 KiB; 0: all of it) unless the difference ends first, and answers MORE
// until it ends (DONE) or fails. The accessors must outlive it.
class XrGdiffStepper {
public:
    enum Result { MORE = 0, DONE = 1, FAILED = 2 };

    XrGdiffStepper(XrStorageAccessor* old, XrStorageAccessor* diff, XrStorageAccessor* out, bool keep_output,
                   XrGdiffProgress progress, void* user_data);
    Result step(std::uint32_t budget);
    // Bytes written to the target so far.
    std::uint32_t written() const { return m_pos; }

private:
    bool start();
    // The next command; false on a malformed or truncated difference.
    bool next_command(bool& end);
    // Writes up to limit bytes of the current command's range.
    bool copy_some(std::uint32_t limit, std::uint32_t& done);

    XrStorageAccessor* m_old;
    XrStorageAccessor* m_diff;
    XrStorageAccessor* m_out;
    bool m_keep;
    XrGdiffProgress m_progress;
    void* m_user;
    bool m_started = false;
    Result m_state = MORE;
    std::uint32_t m_in = 0;  // position in the difference
    std::uint32_t m_pos = 0; // output position
    // The range of the command being copied.
    XrStorageAccessor* m_source = nullptr;
    std::uint32_t m_source_pos = 0;
    std::uint32_t m_left = 0;
};

// Big-endian integers of 1 to 4 bytes.
unsigned int read_be(const BYTE* p, int n);
void write_be(BYTE* p, unsigned int value, int n);
