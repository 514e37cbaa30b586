// The least a client of the agent channel can do: connect to 127.0.0.1:PORT,
// send LINE, print what comes back. Usage: agent_raw_client PORT LINE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
  const std::size_t length = std::strlen(argv[2]);
  if (::send(fd, argv[2], length, MSG_NOSIGNAL) != static_cast<ssize_t>(length)) return 1;
  char buffer[8192];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    if (::write(STDOUT_FILENO, buffer, static_cast<std::size_t>(got)) != got) return 1;
  }
  return 0;
}
