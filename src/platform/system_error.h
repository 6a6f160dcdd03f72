#pragma once
// The system's reason for a failed call (an errno value), in French, for the messages the user
// reads ("Cause : …"). It does not depend on the locales installed on the machine.

#include <QString>

namespace brim {

// "Aucun espace disponible sur le périphérique" for ENOSPC, and so on; an error without a French
// wording here gives the system's own text and its number.
QString systemErrorDescription(int errorNumber);

}  // namespace brim
