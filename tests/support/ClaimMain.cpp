// A start of the program as a process of its own, for the one-program tests: the running copy
// and a later start must not share a process, since a process has one session-bus connection.
//
//   single_instance_claim ID STARTUP-ID TOKEN TIMEOUT-MS [hold]
//   single_instance_claim ID STARTUP-ID TOKEN TIMEOUT-MS claim|send|query VERB
//
// Claims ID with the request and prints the role ("first", "handed-over", "unanswered",
// "not-running"); with "hold" it then keeps its claim until its standard input closes. With a
// verb it claims with it (claim) or only hands it over (send, query: one whose output comes
// back), and after a hand-over prints "done" or "failed" on a line and then the answer's text.

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    using Role = velmora::platform::SingleInstance::Role;
    if (argc < 5)
        return 64;
    velmora::platform::SingleInstance instance(argv[1]);
    const velmora::platform::ActivationRequest request{argv[2], argv[3]};
    const int timeoutMs = std::atoi(argv[4]);
    velmora::platform::Answer answer;
    Role role = Role::First;
    if (argc > 6) {
        const std::string how = argv[5];
        const velmora::platform::Command command{argv[6], how == "query", request};
        role = how == "claim" ? instance.claim(command, answer, timeoutMs) : instance.send(command, answer, timeoutMs);
    } else {
        role = instance.claim(request, timeoutMs);
    }
    std::printf("%s\n", role == Role::First        ? "first"
                        : role == Role::HandedOver ? "handed-over"
                        : role == Role::NotRunning ? "not-running"
                                                   : "unanswered");
    if (argc > 6 && role == Role::HandedOver)
        std::printf("%s\n%s", answer.done ? "done" : "failed", answer.text.c_str());
    std::fflush(stdout);
    if (argc > 5 && std::strcmp(argv[5], "hold") == 0) {
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    return 0;
}
