/*
 * Speaks just enough of the D-Bus protocol over a non-blocking Unix socket to make one method call
 * after another and take a file descriptor out of a reply. Connecting opens the socket, signs in
 * with text lines, then sends Hello as the first binary message; later calls reuse the same send
 * and reply path. Incoming bytes and descriptors gather in the SystemBus, and lines or messages
 * are cut from its front as they become whole. One deadline, passed down from the caller, bounds
 * the waits. A failed connect leaves the bus closed, while after a failed call the caller still
 * has to close it.
 */
#include "app/session/system_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tavrix {
namespace {

constexpr char defaultSystemBusAddress[] = "unix:path=/run/dbus/system_bus_socket";
// Far more than a reply to Hello or Inhibit ever needs.
constexpr std::size_t largestMessage = 1 << 20;

// These values go out and come in as the second byte of a message, so they are fixed by D-Bus and
// must not be renumbered.
enum MessageType : uint8_t { methodCall = 1, methodReturn = 2, errorReply = 3 };
// Codes of the header fields this client writes or reads, again as D-Bus numbers them. Received
// fields with other codes are parsed past and dropped.
enum HeaderField : uint8_t {
    fieldPath = 1,
    fieldInterface = 2,
    fieldMember = 3,
    fieldErrorName = 4,
    fieldReplySerial = 5,
    fieldDestination = 6,
    fieldSignature = 8,
    fieldUnixFds = 9,
};

// Clamped at 0 because poll takes a negative timeout as "wait for ever". Part milliseconds are cut
// off, so 0.4 ms left counts as 0; poll then still looks once, and a socket that is already ready
// passes.
int millisecondsLeft(BusDeadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Until the socket is ready for `events`; false once the deadline has passed.
bool waitFor(const SystemBus& bus, short events, BusDeadline deadline, std::string& error) {
    for (;;) {
        pollfd watched{bus.socket, events, 0};
        const int ready = poll(&watched, 1, millisecondsLeft(deadline));
        // Ready also covers a hang-up or socket error; the send or recvmsg that follows reports
        // it.
        if (ready > 0) return true;
        // A signal restarts the wait with the time that is left, not with the full time again.
        if (ready < 0 && errno == EINTR) continue;
        error = ready == 0 ? "the system bus did not answer in time"
                           : std::string("the system bus: ") + std::strerror(errno);
        return false;
    }
}

// Sends first and waits only when the socket buffer is full, so a short message normally costs no
// poll. A partial send moves `sent` forward and the loop goes on from there.
bool sendAll(SystemBus& bus, const std::string& bytes, BusDeadline deadline, std::string& error) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an EPIPE error; without it SIGPIPE would end
        // the whole process by default.
        const ssize_t count =
            send(bus.socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(bus, POLLOUT, deadline, error)) return false;
            continue;
        }
        error = std::string("the system bus: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Reads what is there (waiting for it), keeping any passed descriptors.
bool receiveMore(SystemBus& bus, BusDeadline deadline, std::string& error) {
    if (!waitFor(bus, POLLIN, deadline, error)) return false;
    char buffer[4096];
    // Room for 16 descriptors in one read, aligned because the kernel writes cmsghdr structures
    // into it.
    alignas(cmsghdr) char control[CMSG_SPACE(16 * sizeof(int))];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count;
    // Descriptors arrive close-on-exec. A child process that inherited an inhibitor's descriptor
    // would keep the inhibitor alive after this process let go.
    while ((count = recvmsg(bus.socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    // Nothing was there after all. This counts as success with no bytes added: the callers loop on
    // their own condition and come back to wait.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (count <= 0) {
        error = count == 0 ? "the system bus closed the connection"
                           : std::string("the system bus: ") + std::strerror(errno);
        return false;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // What remains after the control header is a packed array of ints: a cmsg_len of
        // CMSG_LEN(0) + 8 means two descriptors with 4-byte ints.
        const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < fds; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            // Queued on the bus in order of arrival, since the message they belong to may not be
            // whole yet. From here closeSystemBus closes those that no message has claimed.
            bus.passedFds.push_back(fd);
        }
    }
    bus.received.append(buffer, static_cast<std::size_t>(count));
    // Bounds the memory a peer can make this process use, also during sign-in, where a line
    // without an end would otherwise grow the buffer on and on.
    if (bus.received.size() > largestMessage) {
        error = "the system bus sent more than expected";
        return false;
    }
    return true;
}

// One line of the sign-in exchange, without its CR LF.
bool receiveLine(SystemBus& bus, BusDeadline deadline, std::string& line, std::string& error) {
    std::size_t end;
    while ((end = bus.received.find("\r\n")) == std::string::npos)
        if (!receiveMore(bus, deadline, error)) return false;
    line = bus.received.substr(0, end);
    // Bytes after the CR LF stay buffered for the next line or the first binary message.
    bus.received.erase(0, end + 2);
    return true;
}

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%'; a '%' too near the end is kept as it
        // stands. "%2Ftmp" becomes "/tmp".
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The socket address of one "unix:path=..." or "unix:abstract=..." entry.
std::optional<sockaddr_un> unixAddress(const std::string& entry, socklen_t& length) {
    if (entry.rfind("unix:", 0) != 0) return std::nullopt;
    std::size_t start = 5;
    while (start < entry.size()) {
        // A missing comma gives npos, which min turns into the end of the entry; start then lies
        // past the end and the loop stops. The same pattern splits the address list in
        // connectSocket.
        const std::size_t end = std::min(entry.find(',', start), entry.size());
        const std::string pair = entry.substr(start, end - start);
        start = end + 1;
        const bool path = pair.rfind("path=", 0) == 0;
        const bool abstract = pair.rfind("abstract=", 0) == 0;
        // Other keys, such as guid, are skipped, so "unix:guid=12,path=/a" still yields "/a".
        if (!path && !abstract) continue;
        const std::string name = percentDecoded(pair.substr(pair.find('=') + 1));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name is marked by a leading zero byte, which the zeroed address already
        // holds; the name starts one byte later.
        const std::size_t offset = abstract ? 1 : 0;
        // The >= leaves a byte for a path's closing zero.
        if (name.empty() || name.size() + offset >= sizeof address.sun_path) return std::nullopt;
        std::memcpy(address.sun_path + offset, name.data(), name.size());
        // The length is exact because every counted byte of an abstract name is part of it. A path
        // counts its closing zero instead: the 27 characters of the default path give offset + 28.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                        (abstract ? 0 : 1));
        return address;
    }
    return std::nullopt;
}

// Tries the entries of a ';' separated list in turn and stops at the first that connects. Entries
// of an unknown kind are skipped; if none is usable, the error set at the start stands, otherwise
// it tells of the last entry that failed.
bool connectSocket(SystemBus& bus, BusDeadline deadline, std::string& error) {
    const char* configured = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string addresses = configured && *configured ? configured : defaultSystemBusAddress;
    error = "no system bus at " + addresses;
    std::size_t start = 0;
    while (start <= addresses.size()) {
        const std::size_t end = std::min(addresses.find(';', start), addresses.size());
        const std::string entry = addresses.substr(start, end - start);
        start = end + 1;
        socklen_t length = 0;
        const std::optional<sockaddr_un> address = unixAddress(entry, length);
        if (!address) continue;
        bus.socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (bus.socket < 0) {
            error = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        int result = connect(bus.socket, reinterpret_cast<const sockaddr*>(&*address), length);
        if (result != 0 && (errno == EINPROGRESS || errno == EAGAIN) &&
            waitFor(bus, POLLOUT, deadline, error)) {
            // Writable means only that the attempt has finished; SO_ERROR tells how. Its value is
            // put into errno so that the message below names the real cause.
            int failure = 0;
            socklen_t size = sizeof failure;
            getsockopt(bus.socket, SOL_SOCKET, SO_ERROR, &failure, &size);
            result = failure == 0 ? 0 : -1;
            errno = failure;
        }
        if (result == 0) return true;
        error = "no system bus at " + entry + ": " + std::strerror(errno);
        ::close(bus.socket);
        // Marks the socket as gone, so that closeSystemBus does not close the same number a second
        // time.
        bus.socket = -1;
    }
    return false;
}

// The text exchange that must come before any binary message. EXTERNAL names the user id, which
// the bus checks against the credentials of the socket itself.
bool signIn(SystemBus& bus, BusDeadline deadline, std::string& error) {
    std::string user;
    // The id is sent as the hex of its decimal digits in ASCII: user 1000 becomes "31303030".
    for (const char digit : std::to_string(getuid())) {
        static const char hex[] = "0123456789abcdef";
        user += hex[static_cast<unsigned char>(digit) >> 4];
        user += hex[static_cast<unsigned char>(digit) & 0xF];
    }
    std::string line;
    // The protocol opens with a single zero byte. It is built apart because a literal starting
    // with "\0" would convert to an empty string.
    if (!sendAll(bus, std::string(1, '\0') + "AUTH EXTERNAL " + user + "\r\n", deadline, error) ||
        !receiveLine(bus, deadline, line, error))
        return false;
    if (line.rfind("OK ", 0) != 0) {
        error = "the system bus refused this user: " + line;
        return false;
    }
    // Must be agreed between OK and BEGIN. Without it the bus could pass no descriptor, and
    // callForDescriptor would have nothing to return.
    if (!sendAll(bus, "NEGOTIATE_UNIX_FD\r\n", deadline, error) ||
        !receiveLine(bus, deadline, line, error))
        return false;
    if (line != "AGREE_UNIX_FD") {
        error = "the system bus passes no descriptors";
        return false;
    }
    // BEGIN gets no answer; the next bytes in both directions are messages.
    return sendAll(bus, "BEGIN\r\n", deadline, error);
}

// Marshalling in this machine's byte order, which the first byte names.
struct Writer {
    std::string bytes;
    // Pads with zeros, counted from the start of this Writer's own bytes, so a part written
    // separately must later be placed on a suitable boundary.
    void align(std::size_t boundary) {
        while (bytes.size() % boundary != 0) bytes += '\0';
    }
    void byte(uint8_t value) { bytes += static_cast<char>(value); }
    void u32(uint32_t value) {
        align(4);
        bytes.append(reinterpret_cast<const char*>(&value), 4);
    }
    // The length leaves out the closing zero. "shutdown:sleep" takes 4 + 14 + 1 = 19 bytes, and
    // the next string's length is then padded to offset 20.
    void string(const std::string& text) {
        u32(static_cast<uint32_t>(text.size()));
        bytes += text;
        bytes += '\0';
    }
    // Unlike a string, a signature has a one-byte length and needs no alignment.
    void signature(const std::string& text) {
        byte(static_cast<uint8_t>(text.size()));
        bytes += text;
        bytes += '\0';
    }
    // One header field: code, the value's type as a signature, then the value. Each starts on a
    // multiple of 8, as D-Bus structures do.
    void stringField(uint8_t code, char type, const std::string& text) {
        align(8);
        byte(code);
        signature(std::string(1, type));
        if (type == 'g')
            signature(text);
        else
            string(text);
    }
};

// Builds the body first because its size stands in the header. The header is padded to a multiple
// of 8, so the alignment worked out inside the body still holds once it is appended.
std::string methodCallMessage(const BusMethodCall& call, uint32_t serial) {
    Writer body;
    for (const std::string& argument : call.stringArguments) body.string(argument);
    Writer message;
    message.byte(std::endian::native == std::endian::little ? 'l' : 'B');
    message.byte(methodCall);
    message.byte(0);
    message.byte(1);
    message.u32(static_cast<uint32_t>(body.bytes.size()));
    message.u32(serial);
    message.u32(0);  // the fields' length, filled in below
    const std::size_t fieldsStart = message.bytes.size();
    message.stringField(fieldPath, 'o', call.path);
    message.stringField(fieldInterface, 's', call.interface);
    message.stringField(fieldMember, 's', call.member);
    message.stringField(fieldDestination, 's', call.destination);
    // A call without arguments has no body and so leaves its signature out; four string arguments
    // give "ssss".
    if (!call.stringArguments.empty())
        message.stringField(fieldSignature, 'g',
                            std::string(call.stringArguments.size(), 's'));
    const auto fieldsLength = static_cast<uint32_t>(message.bytes.size() - fieldsStart);
    // The fields' length sits after four single bytes and two 32-bit numbers, 4 + 4 + 4 = 12. It
    // is taken before the final padding, which D-Bus does not count.
    std::memcpy(message.bytes.data() + 12, &fieldsLength, 4);
    message.align(8);
    return message.bytes + body.bytes;
}

// Reads what Writer's layout describes. A read past the end clears `ok` and gives zero or an empty
// string, so callers can read on and check later. It refers to the bytes without copying them:
// they must outlive it.
struct Reader {
    const std::string& bytes;
    bool swapped;
    std::size_t at = 0;
    bool ok = true;
    void align(std::size_t boundary) { at = (at + boundary - 1) / boundary * boundary; }
    uint8_t byte() {
        if (at >= bytes.size()) return ok = false, 0;
        return static_cast<uint8_t>(bytes[at++]);
    }
    uint32_t u32() {
        align(4);
        if (at + 4 > bytes.size()) return ok = false, 0;
        uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return swapped ? __builtin_bswap32(value) : value;
    }
    std::string text(std::size_t length) {
        // The extra byte is the closing zero, which is required to be there and is stepped over.
        if (at + length + 1 > bytes.size()) return ok = false, std::string();
        std::string value = bytes.substr(at, length);
        at += length + 1;
        return value;
    }
    std::string string() { return text(u32()); }
    std::string signature() { return text(byte()); }
};

// Fields the sender left out keep these defaults. The byte order is kept with the body because the
// body is read later, by a Reader of its own.
struct ReceivedMessage {
    uint8_t type = 0;
    uint32_t replySerial = 0;
    std::string errorName;
    std::string signature;
    uint32_t unixFds = 0;
    std::string body;
    bool swapped = false;
};

// The next whole message, once it has come.
bool receiveMessage(SystemBus& bus, BusDeadline deadline, ReceivedMessage& message,
                    std::string& error) {
    // The first 16 bytes hold all that is needed to work out the full size.
    while (bus.received.size() < 16)
        if (!receiveMore(bus, deadline, error)) return false;
    message = ReceivedMessage{};
    message.swapped = bus.received[0] != (std::endian::native == std::endian::little ? 'l' : 'B');
    // Starts at offset 4, past the four single bytes: body length, then the sender's serial, which
    // is read and dropped, then the fields' length.
    Reader fixed{bus.received, message.swapped, 4};
    const uint32_t bodyLength = fixed.u32();
    fixed.u32();
    const uint32_t fieldsLength = fixed.u32();
    // Rounds the header up to a multiple of 8, where the body begins: 109 bytes of fields end at
    // 125, so the body starts at 128.
    const std::size_t headerEnd = (16 + static_cast<std::size_t>(fieldsLength) + 7) / 8 * 8;
    const std::size_t total = headerEnd + bodyLength;
    // Checked before waiting for the rest, so an oversized length fails at once instead of being
    // buffered.
    if (total > largestMessage) {
        error = "the system bus sent more than expected";
        return false;
    }
    while (bus.received.size() < total)
        if (!receiveMore(bus, deadline, error)) return false;
    // Cuts out exactly one message; bytes of a following one stay for the next call.
    const std::string whole = bus.received.substr(0, total);
    bus.received.erase(0, total);
    message.type = static_cast<uint8_t>(whole[1]);
    message.body = whole.substr(headerEnd);
    Reader fields{whole, message.swapped, 16};
    while (fields.ok && fields.at < 16 + fieldsLength) {
        fields.align(8);
        const uint8_t code = fields.byte();
        const std::string type = fields.signature();
        if (type == "u") {
            const uint32_t value = fields.u32();
            if (code == fieldReplySerial) message.replySerial = value;
            if (code == fieldUnixFds) message.unixFds = value;
        } else if (type == "s" || type == "o") {
            const std::string value = fields.string();
            if (code == fieldErrorName) message.errorName = value;
        } else if (type == "g") {
            const std::string value = fields.signature();
            if (code == fieldSignature) message.signature = value;
        } else {
            // The length of a value of unknown type is not known here, so the fields after it
            // cannot be found either.
            break;  // nothing this client needs comes in other types
        }
    }
    return true;
}

// The reply to `serial`; what comes before it (signals, NameAcquired) is
// passed over, its descriptors closed.
bool awaitReply(SystemBus& bus, uint32_t serial, BusDeadline deadline, ReceivedMessage& reply,
                std::vector<int>& fds, std::string& error) {
    for (;;) {
        if (!receiveMessage(bus, deadline, reply, error)) return false;
        fds.clear();
        // Descriptors queue in message order, so each message must take its own share, even one
        // that is passed over; otherwise the next message would get the wrong ones. The second
        // condition covers a message that declares more than came.
        for (uint32_t i = 0; i < reply.unixFds && !bus.passedFds.empty(); ++i) {
            fds.push_back(bus.passedFds.front());
            bus.passedFds.erase(bus.passedFds.begin());
        }
        if ((reply.type == methodReturn || reply.type == errorReply) && reply.replySerial == serial)
            return true;
        for (const int fd : fds) ::close(fd);
    }
}

// On success the caller owns the descriptors in `fds`. An error reply becomes false, with its
// descriptors closed here.
bool call(SystemBus& bus, const BusMethodCall& method, BusDeadline deadline,
          ReceivedMessage& reply, std::vector<int>& fds, std::string& error) {
    // A fresh serial for each call lets awaitReply tell this reply from others on the connection.
    const uint32_t serial = ++bus.lastSerial;
    if (!sendAll(bus, methodCallMessage(method, serial), deadline, error) ||
        !awaitReply(bus, serial, deadline, reply, fds, error))
        return false;
    if (reply.type == methodReturn) return true;
    Reader body{reply.body, reply.swapped};
    // An error's first string argument, when it has one, is the readable text; otherwise its name
    // is reported.
    const std::string text = reply.signature.rfind('s', 0) == 0 ? body.string() : std::string();
    error = text.empty() ? reply.errorName : text;
    for (const int fd : fds) ::close(fd);
    fds.clear();
    return false;
}

}  // namespace

bool connectSystemBus(SystemBus& bus, BusDeadline deadline, std::string& error) {
    if (!connectSocket(bus, deadline, error) || !signIn(bus, deadline, error)) {
        closeSystemBus(bus);
        return false;
    }
    ReceivedMessage reply;
    std::vector<int> fds;
    // The bus accepts no other call before Hello. The unique name it returns is not needed and is
    // ignored.
    if (!call(bus,
              {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}},
              deadline, reply, fds, error)) {
        closeSystemBus(bus);
        return false;
    }
    return true;
}

bool callForDescriptor(SystemBus& bus, const BusMethodCall& method, BusDeadline deadline,
                       int& descriptor, std::string& error) {
    ReceivedMessage reply;
    std::vector<int> fds;
    if (!call(bus, method, deadline, reply, fds, error)) return false;
    Reader body{reply.body, reply.swapped};
    // A descriptor in the body is an index into those passed along, not a usable number. With no
    // 'h' first in the signature, UINT32_MAX matches none, so all are closed and the call fails.
    const uint32_t index = reply.signature.rfind('h', 0) == 0 ? body.u32() : UINT32_MAX;
    descriptor = -1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // The chosen descriptor now belongs to the caller. It has left the bus's queue, so
        // closeSystemBus does not touch it.
        if (i == index)
            descriptor = fds[i];
        else
            ::close(fds[i]);
    }
    if (descriptor < 0) error = "the reply carried no descriptor";
    return descriptor >= 0;
}

// Can be called again or after a half-finished connect: the socket is reset to -1 and the queues
// are emptied.
void closeSystemBus(SystemBus& bus) {
    if (bus.socket >= 0) ::close(bus.socket);
    bus.socket = -1;
    for (const int fd : bus.passedFds) ::close(fd);
    bus.passedFds.clear();
    bus.received.clear();
}

}  // namespace tavrix
