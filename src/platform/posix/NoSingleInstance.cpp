// Without GIO there is no session bus to meet on: every start runs on its own.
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

void SingleInstance::setActivationHandler(ActivationHandler)
{
}

} // namespace velmora::platform
