/*
 * Rebuilds new data from old data and a difference, as a state machine that can pause between
 * pieces. The first step checks the header; after that step alternates between next_command, which
 * turns a command into a source range, and copy_some, which moves that range to the output. The
 * range left to copy and the two positions live in the object, so a later step resumes in the
 * middle of a command. apply_gdiff runs the same machine to its end in one call.
 */
#include "common/storage/xr_gdiff.h"

#include <algorithm>
#include <climits>

#include "common/container/xr_bytes.h"
#include "common/storage/xr_gdifflayout.h"
#include "common/storage/xr_storageaccessor.h"

using namespace xr_gdiff_layout;

namespace {

// Blocks are copied in pieces of at most this many bytes.
constexpr std::uint32_t copy_piece = 65536;

bool read_bytes(XrStorageAccessor* a, std::uint32_t offset, std::uint32_t length, BYTE* dst)
{
    XrStorageBytes b;
    if (!b.read(a, offset, length))
        return false;
    std::copy(b.get(), b.get() + length, dst);
    return true;
}

} // namespace

XrGdiffStepper::XrGdiffStepper(XrStorageAccessor* old, XrStorageAccessor* diff, XrStorageAccessor* out,
                               bool keep_output, XrGdiffProgress progress, void* user_data)
    : m_old(old), m_diff(diff), m_out(out), m_keep(keep_output), m_progress(progress), m_user(user_data)
{
}

bool XrGdiffStepper::start()
{
    BYTE hdr[HEADER_SIZE];
    if (m_diff == nullptr || m_out == nullptr || !read_bytes(m_diff, 0, sizeof(hdr), hdr) ||
        !std::equal(MAGIC, MAGIC + sizeof MAGIC, hdr) || hdr[sizeof MAGIC] != FORMAT_VERSION)
        return false;
    // The target is emptied only after the header has passed, so a file of another kind leaves it
    // untouched.
    if (!m_keep && m_out->set_size(0) != XrStorageAccessor::OK)
        return false;
    m_in = HEADER_SIZE;
    return true;
}

bool XrGdiffStepper::next_command(bool& end)
{
    end = false;
    BYTE code;
    if (m_in >= m_diff->get_size() || !read_bytes(m_diff, m_in, 1, &code))
        return false; // no end command: the difference was cut short
    ++m_in;
    if (code == CMD_END) {
        end = true;
        return true;
    }
    if (code == CMD_COPY_LONG_POS) // 64-bit positions: refused
        return false;
    std::uint32_t position = 0, length = 0;
    bool copy = false;
    if (code <= CMD_DATA_MAX_INLINE) {
        length = code;
    } else {
        // Codes 247 to 254 remain here, giving index 0 to 7. The widest fields are 4 + 4 bytes,
        // which fill the buffer. Example: 249, 00 10, 05 copies 5 bytes from position 16 of the
        // old data.
        const XrGdiffCommand& c = COMMANDS[code - CMD_FIRST_WITH_FIELDS];
        BYTE fields[8];
        const int width = c.pos_width + c.len_width;
        if (!read_bytes(m_diff, m_in, static_cast<std::uint32_t>(width), fields))
            return false;
        m_in += static_cast<std::uint32_t>(width);
        length = read_be(fields + c.pos_width, c.len_width);
        copy = c.copy;
        position = copy ? read_be(fields, c.pos_width) : 0;
    }
    m_source = copy ? m_old : m_diff;
    // Literal bytes start right after the length field, so this must be taken before m_in skips
    // them.
    m_source_pos = copy ? position : m_in;
    m_left = length;
    // The old data may be null as long as no COPY occurs. The sums are made in 64 bits; once they
    // pass, the 32-bit additions in copy_some cannot wrap.
    if (m_source == nullptr || static_cast<std::uint64_t>(m_source_pos) + length > m_source->get_size() ||
        static_cast<std::uint64_t>(m_pos) + length > UINT32_MAX)
        return false;
    if (!copy)
        m_in += length; // inside the difference, checked above
    return true;
}

bool XrGdiffStepper::copy_some(std::uint32_t limit, std::uint32_t& done)
{
    done = 0;
    while (m_left > 0 && done < limit) {
        // The limit is tested only between pieces and does not shorten one: with limit 1 and
        // 100000 bytes left, 65536 are written, and the next call writes the other 34464.
        const std::uint32_t n = std::min(m_left, copy_piece);
        XrStorageBytes b;
        if (!b.read(m_source, m_source_pos, n) || (!m_keep && m_out->set_size(m_pos + n) != XrStorageAccessor::OK) ||
            m_out->write(m_pos, n, b.get()) != XrStorageAccessor::OK)
            return false;
        if (m_progress != nullptr)
            m_progress(b.get(), n, m_user);
        m_source_pos += n;
        m_pos += n;
        m_left -= n;
        done += n;
    }
    return true;
}

XrGdiffStepper::Result XrGdiffStepper::step(std::uint32_t budget)
{
    // DONE and FAILED are final; further calls repeat the answer and touch nothing.
    if (m_state != MORE)
        return m_state;
    if (!m_started) {
        m_started = true;
        if (!start())
            return m_state = FAILED;
    }
    std::uint32_t written = 0;
    while (written < budget || budget == 0) {
        // A command of length 0 also ends up here again and simply leads to the next command.
        if (m_left == 0) {
            bool end = false;
            if (!next_command(end))
                return m_state = FAILED;
            if (end)
                return m_state = DONE;
            continue;
        }
        std::uint32_t done = 0;
        if (!copy_some(budget == 0 ? UINT32_MAX : budget - written, done))
            return m_state = FAILED;
        written += done;
    }
    // Reached only with a budget other than 0. The end command may be all that is left; the next
    // step then writes nothing and answers DONE.
    return MORE;
}

bool apply_gdiff(XrStorageAccessor* old, XrStorageAccessor* diff, XrStorageAccessor* out, bool keep_output,
                 XrGdiffProgress progress, void* user_data)
{
    if (diff == nullptr || out == nullptr)
        return false;
    XrGdiffStepper stepper(old, diff, out, keep_output, progress, user_data);
    return stepper.step(0) == XrGdiffStepper::DONE;
}

unsigned int read_be(const BYTE* p, int n)
{
    switch (n) {
    case 1:
        return p[0];
    case 2:
        return xr_bytes::get_u16_be(p);
    case 3:
        return xr_bytes::get_u24_be(p);
    case 4:
        return xr_bytes::get_u32_be(p);
    default:
        return 0;
    }
}

void write_be(BYTE* p, unsigned int value, int n)
{
    xr_bytes::put_be(p, value, n);
}
