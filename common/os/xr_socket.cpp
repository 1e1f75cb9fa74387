/*
 * Wraps IPv4 stream, datagram and listening sockets, with an address record that also holds IPv6
 * and a pipe for splicing received bytes. When a receive or a stream send would block, it sets
 * want_read or want_write, and poll_events turns those flags into the events of the next poll.
 * Sockets are created blocking; set_non_blocking switches the mode. A data socket owns its fd
 * until its destructor, with -1 for none, whereas the server socket uses 0 for none.
 */
#include "common/os/xr_socket.h"
#include "common/os/xr_eventloop.h"

#include "common/container/xr_string.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/misc/xr_text.h"

// ---- XrIpAddress

void XrIpAddress::clear()
{
    kind = kind_none;
    std::memset(bytes, 0, sizeof(bytes));
}

void XrIpAddress::set(std::uint32_t ipv4)
{
    clear();
    kind = kind_ipv4;
    bytes[0] = static_cast<unsigned char>(ipv4 >> 24);
    bytes[1] = static_cast<unsigned char>(ipv4 >> 16);
    bytes[2] = static_cast<unsigned char>(ipv4 >> 8);
    bytes[3] = static_cast<unsigned char>(ipv4);
}

bool XrIpAddress::set(const unsigned char* raw, int length)
{
    clear();
    if (raw == nullptr || (length != 4 && length != 16))
        return false;
    std::memcpy(bytes, raw, static_cast<size_t>(length));
    kind = length == 4 ? kind_ipv4 : kind_ipv6;
    return true;
}

// Reads digit groups into parsed, which starts as zeros, so missing groups at the end become 0:
// "10.5" gives 10.5.0.0. A dot must be followed by a digit, which refuses "1.2.3.", and a fifth
// group is refused at the top of the loop. The address is cleared first, so its kind is none after
// a failure.
bool XrIpAddress::parse(const char* text)
{
    clear();
    if (text == nullptr)
        return false;
    unsigned char parsed[4] = {};
    int groups = 0;
    const char* p = text;
    for (;;) {
        if (groups == 4 || *p < '0' || *p > '9')
            return false;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p - '0');
            // Tested after each digit, so value never exceeds 2559 and a long run of digits cannot
            // overflow it.
            if (value > 255)
                return false;
            ++p;
        }
        parsed[groups++] = static_cast<unsigned char>(value);
        if (*p == '\0')
            break;
        if (*p != '.')
            return false;
        ++p;
    }
    return set(parsed, 4);
}

bool XrIpAddress::parse(const XrString& text)
{
    // Only ASCII digits and dots make an address: the byte parser rejects
    // any other character in its UTF-8 form.
    const std::string bytes = xr_utf8(text);
    if (bytes.size() >= 16) {
        clear();
        return false;
    }
    return parse(bytes.c_str());
}

unsigned char XrIpAddress::byte(int i) const
{
    int size = kind == kind_ipv4 ? 4 : kind == kind_ipv6 ? 16 : 0;
    return i >= 0 && i < size ? bytes[i] : 0;
}

bool XrIpAddress::operator==(const XrIpAddress& other) const
{
    if (kind != other.kind)
        return false;
    size_t size = kind == kind_ipv4 ? 4 : kind == kind_ipv6 ? 16 : 0;
    return std::memcmp(bytes, other.bytes, size) == 0;
}

// ---- sockets

bool set_non_blocking(const XrSocket* socket, bool on)
{
    int value = on ? 1 : 0;
    return ioctl(socket->get_fd(), FIONBIO, &value) == 0;
}

XrDataSocket::~XrDataSocket()
{
    // A socket deleted while still in the loop leaves no source behind.
    if (source != nullptr && xr_global_event_loop != nullptr)
        xr_global_event_loop->forget_data_socket(this);
    if (fd < 0)
        return;
    set_non_blocking(this, false);
    shutdown(fd, SHUT_WR);
    ::close(fd);
    fd = -1;
}

int XrDataSocket::receive(void* buffer, int length, unsigned char* sender)
{
    // A negative length would become a huge size_t in the cast below.
    if (length < 0)
        return XR_SOCKET_ERROR;
    sockaddr_storage from;
    socklen_t from_len = sizeof(from);
    ssize_t n = recvfrom(fd, buffer, static_cast<size_t>(length), 0,
                         reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0)
        return receive_failed();
    if (sender != nullptr) {
        // 16 bytes is the size of an IPv4 sockaddr_in, the form send_to takes back; when the
        // system gives a shorter address the rest stays zero.
        std::memset(sender, 0, 16);
        std::memcpy(sender, &from, from_len < 16 ? from_len : 16);
    }
    return static_cast<int>(n);
}

// splice also fails with EAGAIN when the pipe is full, which receive_failed would read as a socket
// without input; hence the pipe needs room beforehand.
int XrDataSocket::receive_to_pipe(const XrSplicePipe& pipe, int length)
{
    if (length < 0 || !pipe.is_open())
        return XR_SOCKET_ERROR;
    const ssize_t n = splice(fd, nullptr, pipe.get_write_end(), nullptr, static_cast<size_t>(length),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    return n < 0 ? receive_failed() : static_cast<int>(n);
}

// Reads errno, so it must run directly after the failed call, before anything else can change it.
int XrDataSocket::receive_failed()
{
    if (errno == EAGAIN || errno == EINPROGRESS) {
        want_read = true;
        return XR_SOCKET_WOULD_BLOCK;
    }
    return XR_SOCKET_ERROR;
}

bool XrSplicePipe::open(int wanted)
{
    if (is_open())
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    read_end = fds[0];
    write_end = fds[1];
    // A larger pipe is a wish: without it the pipe keeps the room it has.
    fcntl(write_end, F_SETPIPE_SZ, wanted);
    // Asks for the real size, since the kernel rounds the wish up: 100000 becomes 131072 with
    // 4096-byte pages.
    capacity = fcntl(write_end, F_GETPIPE_SZ);
    if (capacity <= 0) {
        close();
        return false;
    }
    return true;
}

void XrSplicePipe::close()
{
    if (read_end >= 0)
        ::close(read_end);
    if (write_end >= 0)
        ::close(write_end);
    read_end = write_end = -1;
    capacity = 0;
}

XrSocketResult XrDataSocket::connect(int a, int b, int c, int d, int port)
{
    if (fd < 0 || port < 0 || port > 65535)
        return XR_SOCKET_FAILED;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // s_addr is in network order, so writing a to d in memory order needs no byte swap; the port
    // does need htons.
    unsigned char* ip = reinterpret_cast<unsigned char*>(&addr.sin_addr.s_addr);
    ip[0] = static_cast<unsigned char>(a);
    ip[1] = static_cast<unsigned char>(b);
    ip[2] = static_cast<unsigned char>(c);
    ip[3] = static_cast<unsigned char>(d);
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (r != 0 && errno == EINTR);
    // A non-blocking connect normally gets here with EINPROGRESS, which counts as success;
    // connecting is set in either case, also when connect succeeded at once.
    if (r != 0 && errno != EINPROGRESS)
        return XR_SOCKET_FAILED;
    connecting = true;
    connected_mode = true;
    return XR_SOCKET_OK;
}

XrSocketResult XrDataSocket::connect(const XrIpAddress& address, int port)
{
    if (address.get_kind() != XrIpAddress::kind_ipv4)
        return XR_SOCKET_FAILED;
    return connect(address.byte(0), address.byte(1), address.byte(2), address.byte(3), port);
}

bool XrDataSocket::shutdown_write()
{
    return shutdown(fd, SHUT_WR) == 0;
}

gushort XrDataSocket::poll_events() const
{
    gushort events = G_IO_ERR;
    if (want_read)
        events |= G_IO_IN;
    if (want_write)
        events |= G_IO_OUT;
    return events;
}

XrStreamSocket::XrStreamSocket() : XrDataSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

int XrStreamSocket::send(const void* bytes, int length)
{
    if (length < 0)
        return XR_SOCKET_ERROR;
    ssize_t n;
    do {
        // A peer that went away must not raise SIGPIPE.
        n = ::send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINPROGRESS) {
            want_write = true;
            return XR_SOCKET_WOULD_BLOCK;
        }
        return XR_SOCKET_ERROR;
    }
    // May be less than length; the caller must send the remainder itself.
    return static_cast<int>(n);
}

XrDatagramSocket::XrDatagramSocket() : XrDataSocket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

XrDatagramSocket::~XrDatagramSocket()
{
    // With fd at -1 the base destructor skips its own shutdown and close, so the descriptor is not
    // closed twice.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int XrDatagramSocket::send_to(const void* bytes, int length, const unsigned char* address)
{
    want_write = true;
    if (length < 0)
        return XR_SOCKET_ERROR;
    // After connect the address argument is ignored. A failed call gives -1 even when it would
    // only block, the same value as XR_SOCKET_ERROR.
    if (connected_mode)
        return static_cast<int>(::send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL));
    if (address == nullptr)
        return XR_SOCKET_ERROR;
    sockaddr_storage to = {};
    std::memcpy(&to, address, 16);
    return static_cast<int>(
        ::sendto(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), 16));
}

XrSocketResult XrDatagramSocket::bind(int port)
{
    if (fd < 0 || port < 0 || port > 65535)
        return XR_SOCKET_FAILED;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 ? XR_SOCKET_OK : XR_SOCKET_FAILED;
}

// ---- XrServerSocket

XrSocketResult XrServerSocket::listen(const XrIpAddress& address, int port)
{
    close();
    if (address.get_kind() != XrIpAddress::kind_ipv4 || port < 0 || port > 65535)
        return XR_SOCKET_FAILED;
    // Kept in a local until bind and listen have both succeeded, so a failure leaves fd at 0, as
    // close() left it.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return XR_SOCKET_FAILED;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    unsigned char* ip = reinterpret_cast<unsigned char*>(&addr.sin_addr.s_addr);
    for (int i = 0; i < 4; ++i)
        ip[i] = address.byte(i);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 128) != 0) {
        ::close(s);
        return XR_SOCKET_FAILED;
    }
    fd = s;
    return XR_SOCKET_OK;
}

XrSocketResult XrServerSocket::listen(int port)
{
    XrIpAddress any;
    // This gives the zero address kind_ipv4; a default address has kind none and the other listen
    // would refuse it.
    any.set(std::uint32_t(0));
    return listen(any, port);
}

void XrServerSocket::close()
{
    if (fd == 0)
        return;
    shutdown(fd, SHUT_RDWR);
    ::close(fd);
    fd = 0;
}

// Null when memory runs out; accepted_fd is then still open and remains the caller's to close.
XrDataSocket* XrServerSocket::create_stream_socket(int accepted_fd)
{
    return new (std::nothrow) XrStreamSocket(accepted_fd);
}
