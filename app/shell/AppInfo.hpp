#pragma once

#include <QString>

// The program's identity: the settings store is found under these names.
namespace app_info {
extern const QString organization_name;
extern const QString organization_domain;
extern const QString application_name;
} // namespace app_info
