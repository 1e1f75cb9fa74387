/*
 * Reads bytes from an array, and collects written bytes in memory or, above a limit, in a
 * temporary file. The input side hands out pointers into its array; the bag variant fills an array
 * of its own with a bag's zlib-compressed encoding. The swapping output keeps one order: the file
 * holds the earlier bytes, memory the later ones. Its write spills memory to the file, and
 * get_byte_array and detach_byte_array join both again through unspill.
 */
#include "common/ber/xr_streams.h"

#include <climits>
#include <new>

#include "common/ber/xr_berrecord.h"
#include "common/ber/xr_propertybag.h"
#include "common/misc/xr_path_resolver.h"
#include "common/os/xr_file.h"
#include "common/base/xr_root.h"

// ------------------------------------------------------------ input

bool XrByteArrayInputStream::get_size(std::size_t* out)
{
    *out = m_array != nullptr ? static_cast<std::size_t>(m_array->get_num_items()) : 0;
    return true;
}

// Returns a pointer into the array, not a copy, and lowers *size to what is left: with 10 bytes,
// position 8 and a request for 5 it becomes 2. At the end the pointer can be non-null with *size
// 0, so test the size.
const BYTE* XrByteArrayInputStream::read(std::size_t* size)
{
    std::size_t total;
    get_size(&total);
    const std::size_t left = total - m_position;
    if (*size > left)
        *size = left;
    if (m_array == nullptr || m_array->get_items() == nullptr)
        return nullptr;
    const BYTE* p = m_array->get_items() + m_position;
    m_position += *size;
    return p;
}

XrBagInputStream::XrBagInputStream(const XrPropertyBag& bag)
{
    m_owned = std::make_unique<XrByteArray>(16, 16);
    m_array = m_owned.get();
    XrByteArray encoded(static_cast<int>(bag.get_encoded_size() < INT_MAX / 2 ? bag.get_encoded_size() + 16 : 16), 0);
    // A failure here or below leaves the stream empty, which a caller sees only as size 0.
    if (bag.encode(encoded) != XrPropertyBag::OK)
        return;
    const long long n = encoded.get_num_items();
    // Leaves space for data that grows when compressed: 1000 bytes get 1112. long long keeps the
    // sum from overflowing before the check.
    const long long room = n + n / 10 + 12;
    if (room > INT_MAX)
        return;
    int out_len = static_cast<int>(room);
    BYTE* out = m_array->append_space(out_len);
    if (out == nullptr)
        return;
    if (!zlib_compress(encoded.get_items(), static_cast<int>(n), out, out_len)) {
        m_array->remove_all();
        return;
    }
    m_array->remove_range(out_len, m_array->get_num_items() - out_len);
}

// ------------------------------------------------------------ output

XrByteArrayOutputStream::XrByteArrayOutputStream()
{
    // Called from a constructor, this runs this class's reset, not that of a derived class.
    reset();
}

XrByteArrayOutputStream::~XrByteArrayOutputStream() = default;

void XrByteArrayOutputStream::reset()
{
    m_array.reset();
    m_array = std::unique_ptr<XrByteArray>(new (std::nothrow) XrByteArray(16, 16));
}

std::size_t XrByteArrayOutputStream::get_size()
{
    return m_array != nullptr ? static_cast<std::size_t>(m_array->get_num_items()) : 0;
}

std::size_t XrByteArrayOutputStream::write(const void* data, std::size_t n)
{
    // The array is null after detach_byte_array, so the next write starts a new one.
    if (m_array == nullptr)
        reset();
    if (m_array == nullptr)
        return 0;
    if (n > static_cast<std::size_t>(INT_MAX))
        return 0;
    // Geometric growth: steps of 16 bytes would copy a large body over and over.
    if (!ber_reserve(*m_array, static_cast<int>(n)) || !m_array->append(data, static_cast<int>(n)))
        return 0;
    return n;
}

std::unique_ptr<XrByteArray> XrByteArrayOutputStream::detach_byte_array()
{
    return std::move(m_array);
}

// ------------------------------------------------------------ spilling

XrSwappingOutputStream::XrSwappingOutputStream(std::size_t limit) : m_limit(limit) {}

XrSwappingOutputStream::~XrSwappingOutputStream()
{
    delete_file();
}

void XrSwappingOutputStream::delete_file()
{
    if (m_file == nullptr)
        return;
    m_file->delete_file();
    m_file.reset();
}

void XrSwappingOutputStream::reset()
{
    delete_file();
    XrByteArrayOutputStream::reset();
}

std::size_t XrSwappingOutputStream::get_size()
{
    return (m_file != nullptr ? m_file->get_size() : 0) + XrByteArrayOutputStream::get_size();
}

std::size_t XrSwappingOutputStream::write(const void* data, std::size_t n)
{
    const std::size_t written = XrByteArrayOutputStream::write(data, n);
    // The qualified get_size counts memory alone, without the file. With a limit of 100, 100 bytes
    // stay and 101 are all moved. After a failed spill the next write that passes the limit tries
    // again.
    if (written != 0 && XrByteArrayOutputStream::get_size() > m_limit) {
        // When the file cannot take them the bytes stay in memory.
        spill();
    }
    return written;
}

// Moves the bytes in memory to the end of the temporary file.
bool XrSwappingOutputStream::spill()
{
    if (m_file == nullptr) {
        m_file.reset(XrFile::make_temp(from_platform_path(XrRoot::path("/tmp").c_str()), true));
        if (m_file == nullptr)
            return false;
    }
    const std::uint32_t old_size = m_file->get_size();
    const std::uint32_t n = static_cast<std::uint32_t>(m_array->get_num_items());
    if (n > UINT32_MAX - old_size)
        return false;
    if (m_file->resize(old_size + n) != XrFile::OK)
        return false;
    if (m_file->write(old_size, n, m_array->get_items()) != XrFile::OK) {
        // Cut back to the old size, since the bytes are still in memory and would otherwise count
        // twice.
        m_file->resize(old_size);
        return false;
    }
    m_array->remove_all();
    return true;
}

// Brings the file's bytes back in front of the bytes in memory.
bool XrSwappingOutputStream::unspill()
{
    if (m_file == nullptr)
        return true;
    // The base reset is named explicitly, as this class's own would delete the file with its
    // bytes.
    if (m_array == nullptr)
        XrByteArrayOutputStream::reset();
    if (m_array == nullptr)
        return false;
    const std::uint32_t size = m_file->get_size();
    const long long total = static_cast<long long>(size) + m_array->get_num_items();
    if (total > INT_MAX)
        return false;
    // Joined in a separate array, so a failure leaves file and memory as they were.
    auto joined = std::unique_ptr<XrByteArray>(new (std::nothrow) XrByteArray(static_cast<int>(total > 0 ? total : 1), 16));
    if (joined == nullptr)
        return false;
    BYTE* p = size > 0 ? joined->append_space(static_cast<int>(size)) : nullptr;
    if ((size > 0 && (p == nullptr || m_file->read(0, size, p) != XrFile::OK)) || !joined->append(*m_array))
        return false;
    m_array = std::move(joined);
    delete_file();
    return true;
}

// The stream still owns the array, and a later write can spill and empty it. Null can mean that
// joining failed; the bytes are then kept.
XrByteArray* XrSwappingOutputStream::get_byte_array()
{
    return unspill() ? m_array.get() : nullptr;
}

std::unique_ptr<XrByteArray> XrSwappingOutputStream::detach_byte_array()
{
    return unspill() ? XrByteArrayOutputStream::detach_byte_array() : nullptr;
}
