/*
 * Assembles a Java class file in memory. Callers first ask for constants, whose pool indices they
 * put into their bytecode, then add fields and methods, and finally call bytes(). Every constant
 * goes through add(), which returns the old index for an entry already present; entries that refer
 * to others add those first and store their two-byte indices, high byte first. The pool is written
 * ahead of the fields and methods, so whatever these name must be in it before bytes() writes the
 * pool.
 */
#include "tools/mapgen/classfile_writer.h"

#include "common/container/xr_bytes.h"
#include "toolkit/jvm/kojvm_classfile.h"

#include <cstring>

ClassFileWriter::ClassFileWriter(std::string name, std::string super_name)
    : m_name(std::move(name)), m_super(std::move(super_name))
{
}

// Entries carry no index, so the search recounts from 1. Longs and doubles (tags 5 and 6) take two
// indices: after a long at 1, the next entry is at 3. The slots argument must agree with the tag,
// or m_next and this count drift apart.
std::uint16_t ClassFileWriter::add(const std::vector<std::uint8_t>& entry, int slots)
{
    for (std::size_t i = 0, index = 1; i < m_pool.size(); ++i) {
        if (m_pool[i] == entry)
            return static_cast<std::uint16_t>(index);
        index += (m_pool[i][0] == 5 || m_pool[i][0] == 6) ? 2 : 1;
    }
    m_pool.push_back(entry);
    std::uint16_t at = m_next;
    m_next = static_cast<std::uint16_t>(m_next + slots);
    return at;
}

std::uint16_t ClassFileWriter::utf8(const std::string& s)
{
    XrByteWriter w;
    w.u8(1);
    // The length field has two bytes, so a string may have at most 65535 bytes.
    w.be(s.size(), 2);
    w.bytes().insert(w.bytes().end(), s.begin(), s.end());
    return add(w.take());
}
std::uint16_t ClassFileWriter::class_ref(const std::string& name)
{
    std::uint16_t n = utf8(name);
    return add({7, std::uint8_t(n >> 8), std::uint8_t(n)});
}
std::uint16_t ClassFileWriter::integer(std::int32_t v)
{
    XrByteWriter w;
    w.u8(3);
    w.be(std::uint32_t(v), 4);
    return add(w.take());
}
std::uint16_t ClassFileWriter::float_const(float v)
{
    std::uint32_t b;
    // The bits are copied, so constants are matched by pattern: 0.0 and -0.0 get separate entries.
    std::memcpy(&b, &v, 4);
    XrByteWriter w;
    w.u8(4);
    w.be(b, 4);
    return add(w.take());
}
std::uint16_t ClassFileWriter::long_const(std::int64_t v)
{
    XrByteWriter w;
    w.u8(5);
    w.be(std::uint64_t(v), 8);
    return add(w.take(), 2);
}
std::uint16_t ClassFileWriter::double_const(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    XrByteWriter w;
    w.u8(6);
    w.be(b, 8);
    return add(w.take(), 2);
}
std::uint16_t ClassFileWriter::string(const std::string& s)
{
    std::uint16_t n = utf8(s);
    return add({8, std::uint8_t(n >> 8), std::uint8_t(n)});
}
std::uint16_t ClassFileWriter::name_and_type(const std::string& name, const std::string& desc)
{
    std::uint16_t n = utf8(name), d = utf8(desc);
    return add({12, std::uint8_t(n >> 8), std::uint8_t(n), std::uint8_t(d >> 8), std::uint8_t(d)});
}
std::uint16_t ClassFileWriter::field_ref(const std::string& cls, const std::string& name, const std::string& desc)
{
    std::uint16_t c = class_ref(cls), nt = name_and_type(name, desc);
    return add({9, std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(nt >> 8), std::uint8_t(nt)});
}
std::uint16_t ClassFileWriter::method_ref(const std::string& cls, const std::string& name, const std::string& desc)
{
    std::uint16_t c = class_ref(cls), nt = name_and_type(name, desc);
    return add({10, std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(nt >> 8), std::uint8_t(nt)});
}
std::uint16_t ClassFileWriter::interface_method_ref(const std::string& cls, const std::string& name,
                                                    const std::string& desc)
{
    std::uint16_t c = class_ref(cls), nt = name_and_type(name, desc);
    return add({11, std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(nt >> 8), std::uint8_t(nt)});
}
void ClassFileWriter::add_static_field(const std::string& name, const std::string& desc, std::uint16_t constant)
{
    m_fields.push_back({0x0019, utf8(name), utf8(desc), constant});
    // Index 0 is no valid pool entry, so it can mean "no constant". The attribute's name is added
    // now because bytes() looks it up after the pool is written.
    if (constant)
        utf8("ConstantValue");
}
void ClassFileWriter::add_field(const std::string& name, const std::string& desc)
{
    m_fields.push_back({0x0001, utf8(name), utf8(desc), 0});
}
void ClassFileWriter::add_method(const ClassFileMethod& m)
{
    // Adds each name that bytes() will look up while writing this method. One first added there
    // would get an index beyond the pool already written.
    utf8(m.name);
    utf8(m.desc);
    utf8("Code");
    for (const auto& h : m.handlers)
        if (!h.catch_class.empty())
            class_ref(h.catch_class);
    m_methods.push_back(m);
}

std::vector<std::uint8_t> ClassFileWriter::bytes() const
{
    ClassFileWriter& self = const_cast<ClassFileWriter&>(*this);
    // These two calls can still extend the pool, hence the cast, and must precede the writing of
    // m_next and the entries. A second call of bytes() finds them present and adds nothing.
    std::uint16_t this_class = self.class_ref(m_name);
    std::uint16_t super_class = self.class_ref(m_super);
    XrByteWriter w;
    w.be(kojvm_classfile::kMagic, 4);
    w.be(m_minor, 2);
    w.be(m_major, 2);
    // The format's pool count is one more than the highest index in use, which is what m_next
    // holds, second slots of longs and doubles included.
    w.be(m_next, 2);
    for (const auto& e : m_pool)
        w.bytes().insert(w.bytes().end(), e.begin(), e.end());
    w.be(m_access, 2);
    w.be(this_class, 2);
    w.be(super_class, 2);
    w.be(0, 2);
    w.be(m_fields.size(), 2);
    for (const Field& f : m_fields) {
        w.be(f.access, 2);
        w.be(f.name, 2);
        w.be(f.desc, 2);
        w.be(f.constant ? 1 : 0, 2);
        if (f.constant) {
            w.be(self.utf8("ConstantValue"), 2);
            // The attribute's length: its body is one two-byte pool index.
            w.be(2, 4);
            w.be(f.constant, 2);
        }
    }
    w.be(m_methods.size(), 2);
    for (const ClassFileMethod& m : m_methods) {
        w.be(m.access, 2);
        w.be(self.utf8(m.name), 2);
        w.be(self.utf8(m.desc), 2);
        if (m.access & 0x0500) { // native or abstract: no code
            w.be(0, 2);
            continue;
        }
        w.be(1, 2);
        w.be(self.utf8("Code"), 2);
        // The fixed 12 bytes are the stack and local limits (2 each), the code length (4), the
        // handler count (2) and the attribute count (2). Five bytes of code with one handler give
        // 12 + 5 + 8 = 25.
        w.be(12 + m.code.size() + 8 * m.handlers.size(), 4);
        w.be(m.max_stack, 2);
        w.be(m.max_locals, 2);
        w.be(m.code.size(), 4);
        w.bytes().insert(w.bytes().end(), m.code.begin(), m.code.end());
        w.be(m.handlers.size(), 2);
        // The order given is kept, since the JVM takes the first handler that matches.
        for (const auto& h : m.handlers) {
            w.be(h.start, 2);
            w.be(h.end, 2);
            w.be(h.handler, 2);
            // Catch type 0 catches everything.
            w.be(h.catch_class.empty() ? 0 : self.class_ref(h.catch_class), 2);
        }
        w.be(0, 2);
    }
    w.be(0, 2);
    return w.take();
}
