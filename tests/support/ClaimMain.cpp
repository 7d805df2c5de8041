// A start of the program as a process of its own, for the one-program tests: the running copy
// and a later start must not share a process, since a process has one session-bus connection.
//
//   single_instance_claim ID STARTUP-ID TOKEN TIMEOUT-MS [hold]
//
// Claims ID with the request and prints the role ("first", "handed-over", "unanswered"); with
// "hold" it then keeps its claim until its standard input closes.

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    using Role = velmora::platform::SingleInstance::Role;
    if (argc < 5)
        return 64;
    velmora::platform::SingleInstance instance(argv[1]);
    const Role role = instance.claim({argv[2], argv[3]}, std::atoi(argv[4]));
    std::printf("%s\n", role == Role::First ? "first" : role == Role::HandedOver ? "handed-over" : "unanswered");
    std::fflush(stdout);
    if (argc > 5 && std::strcmp(argv[5], "hold") == 0) {
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    return 0;
}
