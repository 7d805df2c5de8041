// Without GIO there is no session bus to meet on: every start runs on its own, and a verb finds
// no copy to hand itself to.
#include "platform/platform.h"

namespace velmora::platform {

struct SingleInstance::Impl {};

SingleInstance::SingleInstance(std::string) : m_impl(std::make_unique<Impl>())
{
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const ActivationRequest&, int)
{
    return Role::First;
}

SingleInstance::Role SingleInstance::claim(const Command&, Answer&, int)
{
    return Role::First;
}

SingleInstance::Role SingleInstance::send(const Command&, Answer&, int)
{
    return Role::NotRunning;
}

void SingleInstance::setActivationHandler(ActivationHandler)
{
}

void SingleInstance::setCommandHandler(CommandHandler)
{
}

void attachStartingConsole()
{
}

} // namespace velmora::platform
