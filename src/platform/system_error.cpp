/*
 * Maps errno values to fixed French sentences, with the C library's own text as the fallback. The
 * caller passes the number in, so errno itself is not read here and must be saved before another
 * call can change it.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace brim {

QString systemErrorDescription(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC: return QStringLiteral("Aucun espace disponible sur le périphérique");
    case EDQUOT: return QStringLiteral("Quota d’espace disque dépassé");
    case EFBIG: return QStringLiteral("Fichier trop volumineux");
    case EACCES: return QStringLiteral("Permission refusée");
    case EPERM: return QStringLiteral("Opération non permise");
    case EROFS: return QStringLiteral("Système de fichiers accessible en lecture seule");
    case EIO: return QStringLiteral("Erreur d’entrée-sortie");
    case ENOENT: return QStringLiteral("Aucun fichier ou dossier de ce nom");
    case ENOTDIR: return QStringLiteral("Un élément du chemin n’est pas un dossier");
    case EISDIR: return QStringLiteral("C’est un dossier");
    case EEXIST: return QStringLiteral("Le fichier existe déjà");
    case ENAMETOOLONG: return QStringLiteral("Nom de fichier trop long");
    case ELOOP: return QStringLiteral("Trop de niveaux de liens symboliques");
    case EMFILE: return QStringLiteral("Trop de fichiers ouverts");
    case ENFILE: return QStringLiteral("Trop de fichiers ouverts sur le système");
    case ENOMEM: return QStringLiteral("Mémoire insuffisante");
    case EBUSY: return QStringLiteral("Périphérique ou ressource occupé");
    case EXDEV: return QStringLiteral("Déplacement impossible d’un système de fichiers à un autre");
    case ETXTBSY: return QStringLiteral("Fichier texte occupé");
    case ESTALE: return QStringLiteral("Fichier réseau périmé");
    // Both codes share one wording, since either means that the device is not there.
    case ENODEV:
    case ENXIO: return QStringLiteral("Périphérique introuvable");
    case EINTR: return QStringLiteral("Appel système interrompu");
    // On Linux EWOULDBLOCK has the same value, so it is covered here; a case of its own would not
    // compile.
    case EAGAIN: return QStringLiteral("Ressource temporairement indisponible");
    case EINVAL: return QStringLiteral("Argument invalide");
    case EBADF: return QStringLiteral("Descripteur de fichier invalide");
    default: break;
    }
    // strerror() may reuse its buffer, so the text is copied into a QString at once. The number
    // fills %1 first and the system's text goes in last, so a "%" in that text is not taken for a
    // placeholder.
    return QStringLiteral("erreur système %1 (%2)").arg(errorNumber).arg(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

}  // namespace brim
