#include "shell/AppInfo.hpp"

#include <QtGlobal>

namespace app_info {
const QString organization_name = QStringLiteral("R&D center Brantor");
const QString organization_domain = QStringLiteral("https://brantor.example");
const QString application_name = QStringLiteral("korvan");
} // namespace app_info

// The pictures (schematic and icon) are available from static initialisation to exit.
static void register_resources() { Q_INIT_RESOURCE(resources); }
static void unregister_resources() { Q_CLEANUP_RESOURCE(resources); }

namespace {
struct ResourceRegistration {
    ResourceRegistration() { register_resources(); }
    ~ResourceRegistration() { unregister_resources(); }
} resource_registration;
} // namespace
