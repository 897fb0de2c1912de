// Scans one page from a virtual scanner as fast as the link allows and
// prints the bytes and seconds of the image stream (from the start command
// to the last byte). Usage: vscan_page_client ADDRESS PORT WIDTH LINES
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wire/wire_format.h"

namespace {

// send may take only part of the buffer, so the loop advances by what was accepted. MSG_NOSIGNAL
// turns a connection closed by the peer into a failed return instead of a SIGPIPE that would end
// the process.
bool send_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// True only when all n bytes arrived: a close by the peer (recv gives 0) partway through counts as
// failure, like an error.
bool receive_all(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vscan_page_client ADDRESS PORT WIDTH LINES\n");
        return 2;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("connect");
        return 1;
    }
    using namespace velmo;
    auto request = encode_command_code(CommandCode::Get_Scanner_Parameter);
    std::vector<uint8_t> reply(kJobReplySize);
    if (!send_all(fd, request.data(), request.size()) ||
        !receive_all(fd, reply.data(), reply.size()))
        return 1;
    // Every later command packet carries this job id, so the exchange above has to come first.
    JobId job = decode_job_reply(reply.data());

    ScanParams p;
    p.PaperSource = 2;
    p.ScanMode = 1;
    p.DataType = 2;
    p.XResolution = p.YResolution = 600;
    p.WidthPixels = static_cast<uint32_t>(std::atoi(argv[3]));
    p.Lines = static_cast<uint32_t>(std::atoi(argv[4]));
    p.BitsPerPixel = 24;
    p.RGBSequence = 1;
    auto set = encode_command_packet(CommandCode::Set_Scanner_Parameter, job);
    auto block = encode_scan_params(p);
    auto start = encode_command_packet(CommandCode::Scanner_Start_Scan, job);
    if (!send_all(fd, set.data(), set.size()) || !send_all(fd, block.data(), block.size()))
        return 1;

    // Three bytes per pixel, matching the 24 bits requested. Widening to size_t comes before
    // multiplying: 5100 pixels by 6600 lines gives 100,980,000 bytes.
    const size_t total = size_t{p.WidthPixels} * 3 * p.Lines;
    std::vector<uint8_t> buf(1 << 20);
    // The clock starts after the parameters are sent, so connecting and job setup stay out of the
    // figure.
    auto t0 = std::chrono::steady_clock::now();
    if (!send_all(fd, start.data(), start.size())) return 1;
    size_t got = 0;
    while (got < total) {
        // The pixels are discarded, each read overwriting the last. Capping the request at total -
        // got keeps bytes beyond the image out of the count.
        ssize_t k = ::recv(fd, buf.data(), std::min(buf.size(), total - got), 0);
        // An early close or error still reaches the printout with the bytes received so far; the
        // exit status then reports the short page.
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto finish = encode_command_packet(CommandCode::Set_Scanning_finish, job);
    auto close = encode_command_packet(CommandCode::Set_Close_job, job);
    send_all(fd, finish.data(), finish.size());
    send_all(fd, close.data(), close.size());
    ::close(fd);
    std::printf("%zu %.6f\n", got, seconds);
    return got == total ? 0 : 1;
}
