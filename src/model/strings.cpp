/*
 * Keeps the application's texts in one table and hands them out by key. An accessor names its key,
 * text() finds the row through a hash index, and resolve() asks Qt for a translation and falls
 * back to the French default in the row. Texts with a placeholder go through formatted(), which
 * resolves first and then puts the argument in. value(), defaultValue() and comment() serve
 * callers that hold a key at run time and answer an unknown one with a null string, where text()
 * asserts. Only the index is kept between calls, so a newly loaded translation shows at the next
 * call.
 */
#include "model/strings.h"

#include <QCoreApplication>
#include <QHash>

#include <iterator>

namespace brim::Strings {

namespace {

// The publisher's web address without its scheme; a literal so that two entries can include it.
#define PUBLISHER_WEB_ADDRESS u"ovandel.com"

// One row of the table. It holds nothing but pointers to string literals, which live as long as
// the program, so the table can be constexpr and a row can be passed around by its address.
struct Entry {
    // A plain char string because qtTrId() takes its id in that form. Keep it ASCII: the lookups
    // and keys() read it as Latin-1.
    const char* key;
    // A UTF-16 literal, read up to its terminating zero. It may hold a placeholder that
    // substitute() knows, such as %@ or %lld, and a percent sign meant for the reader of a
    // formatted text is written %%.
    const char16_t* defaultValue;
    // Handed out by comment() as it stands. A %@ in here explains the placeholder of the text and
    // is not replaced.
    const char16_t* comment;
};

// The two entries share their French text but keep their own keys, so that a translation may
// tell them apart.
constexpr char16_t openAtLogin[] = u"Ouvrir à la connexion";

// Rows stand in the order that keys() returns; lookups go through the hash and do not depend on
// it. A key must occur once: a second row would take the first one's place in the index, while
// keys() would list both. Long texts are split into adjacent literals that the compiler joins
// without adding anything, so the space between two parts has to stand inside one of them. A row
// whose accessor calls formatted() needs its placeholder, or the argument is lost.
constexpr Entry catalogue[] = {
    // app
    {"app.name", u"Brimoleta",
     u"Nom de l'app (VoiceOver : icône de la barre des menus). Nom de marque : jamais traduit."},

    // menu
    {"menu.newNote", u"Nouvelle note", u"Menu de la barre des menus et réglages : crée une note."},
    {"menu.showAll", u"Tout afficher", u"Menu de la barre des menus : affiche toutes les notes."},
    {"menu.hideAll", u"Tout masquer", u"Menu de la barre des menus : masque toutes les notes."},
    {"menu.settings", u"Réglages…",
     u"Menu de la barre des menus, menu du Dock et menu de l'app : ouvre les réglages."},
    {"menu.quit", u"Quitter Brimoleta",
     u"Menu de la barre des menus : quitte l'app. « Brimoleta » est le nom de l'app, jamais "
     u"traduit."},
    {"menu.untitled", u"Note sans titre",
     u"Menu de la barre des menus et liste des notes : note dont le texte est vide."},
    {"menu.noNotes", u"Aucune note", u"Menu de la barre des menus : il n'y a aucune note."},

    // about
    {"about.version", u"Version %@",
     u"Fenêtre « À propos » : numéro de version de l'app ; %@ = version et build, par exemple « "
     u"1.1 (4) »."},
    {"about.title", u"À propos de Brimoleta",
     u"Menu de la barre des menus, menu du Dock et menu de l'app : ouvre la fenêtre « À propos » "
     u"; titre de cette fenêtre. « Brimoleta » est le nom de l'app, jamais traduit."},
    {"about.madeWith", u"Créé avec \u2764\uFE0F par",
     u"Fenêtre « À propos » : suivi du nom de l'éditeur, qui mène à son site web. Gardez le cœur."},
    {"about.publisher", u"Ovandel",
     u"Fenêtre « À propos » : nom de l'éditeur, lien vers son site web. Nom de marque : jamais "
     u"traduit."},
    {"about.publisherHint", u"Ouvre " PUBLISHER_WEB_ADDRESS,
     u"VoiceOver et bulle d'aide du lien Ovandel de la fenêtre « À propos »."},

    // note
    {"note.sampleText", u"Double-cliquez pour écrire",
     u"Texte de la note posée au premier lancement."},
    {"note.emptyPlaceholder", u"Note vide", u"Affiché, estompé, à la place d'une note sans texte."},
    {"note.editingHint", u"Échap pour annuler",
     u"Note en cours de modification : indication sous le texte."},
    {"note.done", u"Valider", u"Bouton qui enregistre la modification d'une note (raccourci ⌘↩)."},
    {"note.itemDone", u"Fait", u"VoiceOver : état d'un élément coché d'une liste."},
    {"note.itemToDo", u"À faire", u"VoiceOver : état d'un élément non coché d'une liste."},

    // noteMenu
    {"noteMenu.edit", u"Modifier",
     u"Menu contextuel d'une note et réglages de la note : modifie son texte."},
    {"noteMenu.toChecklist", u"Transformer en liste à cocher",
     u"Menu contextuel d'une note : chaque ligne devient un élément à cocher."},
    {"noteMenu.toText", u"Transformer en texte",
     u"Menu contextuel d'une liste : chaque élément redevient une ligne de texte."},
    {"noteMenu.duplicate", u"Dupliquer", u"Menu contextuel d'une note : en crée une copie."},
    {"noteMenu.hide", u"Masquer",
     u"Menu contextuel d'une note : la masque (elle reste dans le menu de la barre des menus)."},
    {"noteMenu.style", u"Style et position…",
     u"Menu contextuel d'une note : ouvre ses réglages de style et de position."},
    {"noteMenu.delete", u"Supprimer…",
     u"Menu contextuel d'une note : la supprime (confirmation si elle n'est pas vide)."},

    // delete
    {"delete.title", u"Supprimer cette note ?", u"Titre de l'alerte de suppression d'une note."},
    {"delete.message", u"Son contenu sera définitivement perdu.",
     u"Texte de l'alerte de suppression d'une note."},
    {"delete.confirm", u"Supprimer",
     u"Bouton de l'alerte de suppression d'une note : supprime la note."},

    // common
    {"common.cancel", u"Annuler", u"Bouton d'annulation des alertes."},
    {"common.ok", u"OK", u"Bouton de validation des alertes."},

    // fileAlert
    {"fileAlert.saveFailedMessage",
     u"Vos dernières modifications ne sont pas enregistrées. Brimoleta réessaiera à chaque "
     u"changement. Cause : %@",
     u"Texte de l'alerte d'échec d'écriture ; %@ est la description de l'erreur donnée par macOS."},
    {"fileAlert.corruptedTitle", u"Le fichier des brimoletas était illisible",
     u"Titre de l'alerte au lancement : le fichier des notes était illisible."},
    {"fileAlert.corruptedMessage",
     u"Une copie a été mise de côté dans le même dossier. Brimoleta repart avec une note "
     u"d'exemple.",
     u"Texte de l'alerte au lancement : le fichier illisible a été mis de côté. « Brimoleta » est "
     u"le nom de l'app, jamais traduit."},
    {"fileAlert.blockedTitle", u"Le fichier des brimoletas n'a pas pu être lu",
     u"Titre de l'alerte au lancement : le fichier des notes n'a pu être ni lu ni mis de côté."},
    {"fileAlert.blockedMessage",
     u"Pour protéger le fichier existant, rien ne sera enregistré pendant cette session : vos "
     u"modifications seront perdues à la fermeture.",
     u"Texte de l'alerte au lancement : rien n'est écrit pendant la session, pour ne pas détruire "
     u"le fichier."},
    {"fileAlert.newerVersionTitle", u"Le fichier des brimoletas vient d'une version plus récente",
     u"Titre de l'alerte au lancement : le fichier des notes vient d'une version plus récente de "
     u"l'app."},
    {"fileAlert.newerVersionMessage",
     u"Mettez Brimoleta à jour pour retrouver vos notes. D'ici là, rien ne sera enregistré.",
     u"Texte de l'alerte au lancement : le fichier n'est ni lu ni remplacé tant que l'app n'est "
     u"pas à jour."},
    {"fileAlert.showInFinder", u"Afficher dans le gestionnaire de fichiers",
     u"Bouton d'une alerte du fichier des notes : montre le fichier (ou sa copie) dans le Finder."},
    {"fileAlert.saveFailedTitle", u"Impossible d'enregistrer les brimoletas",
     u"Titre de l'alerte affichée au premier échec d'écriture de la session (disque plein…)."},

    // login
    {"login.title", u"Ouvrir Brimoleta à chaque connexion ?",
     u"Titre de la question posée au premier lancement."},
    {"login.message",
     u"Vos notes réapparaîtront dès l'ouverture de votre session. Vous pourrez changer d'avis "
     u"dans les Réglages.",
     u"Texte de la question posée au premier lancement."},
    {"login.accept", openAtLogin,
     u"Bouton de la question posée au premier lancement : active l'ouverture à la connexion."},
    {"login.later", u"Plus tard",
     u"Bouton de la question posée au premier lancement : ne change rien."},

    // settings
    {"settings.windowTitle", u"Réglages de Brimoleta",
     u"Titre de la fenêtre des réglages. « Brimoleta » est le nom de l'app, jamais traduit."},
    {"settings.generalTab", u"Général", u"Onglet des réglages généraux."},
    {"settings.notesTab", u"Brimoletas", u"Onglet de la liste des notes."},
    {"settings.startup", u"Démarrage", u"Titre de section : ouverture à la connexion."},
    {"settings.openAtLogin", openAtLogin,
     u"Onglet Général : interrupteur d'ouverture à la connexion."},
    {"settings.loginRequiresApproval", u"Le système attend votre accord dans ses paramètres.",
     u"Affiché quand l'ouverture à la connexion attend l'accord de l'utilisateur."},
    {"settings.openSystemSettings", u"Ouvrir les paramètres du système…",
     u"Bouton qui ouvre les réglages des éléments de connexion de macOS."},
    {"settings.accountSettingsMissing",
     u"Pour ajouter le compte, installez les paramètres de GNOME (gnome-control-center) : "
     u"Brimoleta lit les comptes en ligne de GNOME.",
     u"Onglet Général : le bouton des comptes en ligne n'a trouvé aucun programme à ouvrir."},
    {"settings.loginError", u"Impossible de modifier l'ouverture à la connexion.",
     u"Onglet Général : l'ouverture à la connexion n'a pas pu être modifiée."},
    {"settings.shortcuts", u"Raccourcis clavier",
     u"Titre de section : raccourcis clavier globaux."},
    {"settings.toggleAllShortcut", u"Afficher ou masquer toutes les notes",
     u"Onglet Général : raccourci qui affiche ou masque toutes les notes."},
    {"settings.newNoteShortcut", u"Créer une note",
     u"Onglet Général : raccourci qui crée une note."},
    {"settings.shortcutUnavailable",
     u"Ce raccourci est déjà utilisé par une autre app : choisissez-en un autre.",
     u"Erreur : le raccourci n'a pas pu être enregistré."},
    {"settings.shortcutReservedBySystem",
     u"Ce raccourci est réservé par le système : choisissez-en un autre.",
     u"Erreur : le raccourci est un raccourci système de macOS."},
    {"settings.discretion", u"Discrétion", u"Titre de section : masquage automatique et captures."},
    {"settings.hideInFullScreen", u"Masquer les notes quand une app est en plein écran",
     u"Onglet Général : interrupteur de masquage en plein écran."},
    {"settings.excludeFromCapture", u"Exclure les notes des captures et du partage d'écran",
     u"Onglet Général : interrupteur d'exclusion des captures."},
    {"settings.excludeFromCaptureFootnote",
     u"Sans effet sous Linux : ni X11 ni Wayland ne permettent d'exclure une fenêtre des captures.",
     u"Note sous la case d'exclusion des captures (à ajuster après vérification réelle)."},
    {"settings.removeNote", u"Supprimer la note",
     u"Bouton « − » sous la liste des notes (VoiceOver)."},
    {"settings.chooseNote", u"Choisissez une note dans la liste.",
     u"Onglet Brimoletas : affiché quand aucune note n'est choisie."},
    {"settings.content", u"Contenu", u"Réglages d'une note : titre de section du contenu."},
    {"settings.kind", u"Type", u"Choix : texte ou liste à cocher."},
    {"settings.kindText", u"Texte", u"Réglages d'une note : type texte."},
    {"settings.kindChecklist", u"Liste à cocher", u"Réglages d'une note : type liste à cocher."},
    {"settings.hiddenNoteKind", u"%@, masquée",
     u"Liste des notes, pour les lecteurs d'écran : type d'une note masquée ; %@ = « Texte » ou "
     u"« Liste à cocher »."},
    {"settings.editContent", u"Modifier sur la note",
     u"Réglages d'une note : bouton qui passe la note en modification."},
    {"settings.hideThisNote", u"Masquer cette note",
     u"Réglages d'une note : interrupteur qui masque la note."},
    {"settings.colors", u"Couleurs", u"Titre de section : couleurs de la note."},
    {"settings.background", u"Fond", u"Réglages d'une note : couleur du fond."},
    {"settings.textColor", u"Texte", u"Réglages d'une note : couleur du texte."},
    {"settings.opacity", u"Opacité", u"Réglages d'une note : opacité du fond."},
    {"settings.textSection", u"Texte", u"Titre de section : police et alignement."},
    {"settings.fontSize", u"Taille", u"Réglages d'une note : taille du texte."},
    {"settings.bold", u"Gras", u"Réglages d'une note : texte en gras."},
    {"settings.alignment", u"Alignement", u"Réglages d'une note : alignement du texte."},
    {"settings.shape", u"Forme", u"Titre de section : taille et coins."},
    {"settings.points", u"%lld\u00A0pt",
     u"Valeur d'un réglage en points (taille du texte, largeur, arrondi) ; %lld est le nombre. "
     u"Espace insécable."},
    {"settings.width", u"Largeur", u"Réglages d'une note : largeur de la note."},
    {"settings.cornerRadius", u"Arrondi des coins", u"Réglages d'une note : rayon des coins."},
    {"settings.position", u"Position", u"Titre de section : position de la note."},
    {"settings.placement", u"Emplacement", u"Réglages d'une note : emplacement sur l'écran."},
    {"settings.screen", u"Écran", u"Réglages d'une note : écran où la note s'affiche."},
    {"settings.mainScreen", u"Écran principal", u"Option : l'écran qui porte la barre des menus."},
    {"settings.disconnectedScreen", u"Écran débranché",
     u"Option : l'écran choisi n'est pas branché (la note est alors sur l'écran principal)."},
    {"settings.screenNumber", u"Écran %lld",
     u"Option : un écran qui ne donne pas le nom de son modèle ; %lld est son rang (1 pour l'écran "
     u"principal)."},
    {"settings.clickThrough", u"Laisser passer les clics",
     u"Réglages d'une note : interrupteur, les clics traversent la note."},
    {"settings.clickThroughFootnote", u"Maintenez Alt pour la modifier ou la déplacer.",
     u"Réglages d'une note : note sous « Laisser passer les clics »."},
    {"settings.headerTitle", u"Réglages", u"Titre en haut de la fenêtre des réglages."},
    {"settings.headerSubtitle", u"Vos notes, toujours en vue",
     u"Sous-titre sous « Réglages », en haut de la fenêtre : la promesse de l'app."},
    {"settings.display", u"Affichage", u"Titre de section : icône dans le Dock."},
    {"settings.showInDock", u"Afficher les fenêtres dans la barre des tâches",
     u"Interrupteur : l'app a aussi une icône dans le Dock (et son menu quand elle est au premier "
     u"plan)."},
    {"settings.showInDockFootnote", u"L'icône de la zone de notification reste toujours là.",
     u"Onglet Général : note sous l'interrupteur de l'icône du Dock."},
    {"settings.icloud", u"Nextcloud",
     u"Titre de section : synchronisation iCloud. Nom de marque Apple : jamais traduit."},
    {"settings.icloudSync", u"Synchroniser les notes avec Nextcloud",
     u"Interrupteur : synchronisation des notes avec iCloud (désactivée par défaut)."},
    {"settings.icloudFootnote",
     u"Vos notes restent sur cet ordinateur ; votre Nextcloud en garde une copie et les partage "
     u"avec vos autres ordinateurs.",
     u"Onglet Général : note sous l'interrupteur de synchronisation iCloud."},
    {"settings.palette", u"Modèle",
     u"Réglage d'une note : les six modèles de couleurs (pastilles)."},
    {"settings.preview", u"Aperçu de la note",
     u"VoiceOver : petit écran de Mac montrant la note à sa place et à son style."},

    // sync
    {"sync.upToDateAt", u"À jour \u00B7 %@",
     u"État : tout est synchronisé ; %@ est le moment de la dernière synchronisation (« il y a 2 "
     u"minutes »)."},
    {"sync.off", u"Désactivée : les notes restent sur cet ordinateur.",
     u"État de la synchronisation : désactivée."},
    {"sync.unavailable",
     u"La synchronisation n'est pas disponible dans cette version de Brimoleta.",
     u"État : ce paquet n'a pas la capacité iCloud. « Brimoleta » : nom de l'app, jamais traduit."},
    {"sync.blocked", u"Le fichier des notes n'a pas pu être lu : rien n'est envoyé.",
     u"État de la synchronisation : le fichier des notes n'a pas pu être lu."},
    {"sync.noAccount", u"Aucun compte Nextcloud dans les comptes en ligne.",
     u"État de la synchronisation : aucun compte iCloud."},
    {"sync.starting", u"Connexion à Nextcloud…", u"État de la synchronisation : démarrage."},
    {"sync.syncing", u"Synchronisation…", u"État de la synchronisation : en cours."},
    {"sync.upToDate", u"À jour", u"État de la synchronisation : tout est synchronisé."},
    {"sync.network", u"Pas de connexion : nouvel essai automatique.",
     u"État de la synchronisation : pas de réseau."},
    {"sync.quota", u"Votre Nextcloud est plein : les notes ne sont plus envoyées.",
     u"État de la synchronisation : stockage iCloud plein."},
    {"sync.failed", u"La synchronisation a échoué : nouvel essai automatique.",
     u"État de la synchronisation : échec."},
    {"sync.syncNow", u"Synchroniser", u"Onglet Général : bouton qui synchronise tout de suite."},

    // updates
    {"updates.lastCheck", u"Dernière vérification : %@",
     u"Version dovuzodo : date de la dernière recherche de mise à jour ; %@ = date et heure."},
    {"updates.section", u"Mises à jour", u"Version dovuzodo : titre de section des mises à jour."},
    {"updates.automatic", u"Rechercher les mises à jour automatiquement",
     u"Version dovuzodo : interrupteur de recherche automatique des mises à jour."},
    {"updates.footnote",
     u"Une fois par jour, Brimoleta regarde sur " PUBLISHER_WEB_ADDRESS
     u" si une nouvelle version existe. Vos notes ne sont jamais envoyées.",
     u"Version dovuzodo : note sous la recherche automatique ; contient l'adresse du site de "
     u"l'éditeur. « Brimoleta » est le nom de l'app, jamais traduit."},
    {"updates.never", u"Jamais vérifié",
     u"Version dovuzodo : aucune recherche de mise à jour n'a encore eu lieu."},
    {"updates.checkNow", u"Rechercher maintenant",
     u"Version dovuzodo : bouton qui recherche une mise à jour tout de suite."},
    {"updates.menu", u"Rechercher les mises à jour…",
     u"Version dovuzodo : menu de la barre des menus et menu de l'app, recherche une mise à jour."},

    // hotKey
    {"hotKey.none", u"Aucun", u"Enregistreur de raccourci : aucun raccourci."},
    {"hotKey.recording", u"Tapez le raccourci…",
     u"Enregistreur de raccourci : en attente des touches."},
    {"hotKey.clear", u"Effacer le raccourci", u"VoiceOver : bouton qui désactive le raccourci."},
    {"hotKey.clearShortcut", u"Effacer le raccourci « %@ »",
     u"Lecteur d'écran : bouton qui désactive un raccourci ; %@ est le nom du raccourci (« Créer une "
     u"note »)."},
    {"hotKey.hint",
     u"Avec Ctrl, ou Super et Alt ensemble (Maj en plus si besoin). Échap annule, Retour arrière "
     u"efface.",
     u"Aide sous les raccourcis."},

    // palette
    {"palette.yellow", u"Jaune", u"Réglages d'une note : modèle de couleurs jaune."},
    {"palette.pink", u"Rose", u"Réglages d'une note : modèle de couleurs rose."},
    {"palette.green", u"Vert", u"Réglages d'une note : modèle de couleurs vert."},
    {"palette.blue", u"Bleu", u"Réglages d'une note : modèle de couleurs bleu."},
    {"palette.purple", u"Violet", u"Réglages d'une note : modèle de couleurs violet."},
    {"palette.graphite", u"Graphite", u"Réglages d'une note : modèle de couleurs graphite."},

    // alignment
    {"alignment.leading", u"Gauche", u"Réglages d'une note : texte aligné à gauche."},
    {"alignment.center", u"Centre", u"Réglages d'une note : texte centré."},
    {"alignment.trailing", u"Droite", u"Réglages d'une note : texte aligné à droite."},

    // placement
    {"placement.belowNotch", u"En haut au centre",
     u"Emplacement : centré en haut de l'écran, sous l'encoche ou la barre des menus."},
    {"placement.topLeft", u"En haut à gauche", u"Emplacement : en haut à gauche de l'écran."},
    {"placement.topRight", u"En haut à droite", u"Emplacement : en haut à droite de l'écran."},
    {"placement.bottomLeft", u"En bas à gauche", u"Emplacement : en bas à gauche de l'écran."},
    {"placement.bottomRight", u"En bas à droite", u"Emplacement : en bas à droite de l'écran."},
    {"placement.free", u"Libre (déplacée à la main)",
     u"Emplacement : la note a été glissée à la main."},
};

// An added or removed row stops the build until this number is changed too, which catches a row
// lost in an edit. It checks the count alone, not that the keys differ.
static_assert(std::size(catalogue) == 140);

// Gives the row whose key matches exactly, case included, or null when there is none. The pointer
// leads into the static table, so it stays valid for the whole run.
const Entry* find(const QString& key) {
    // Built by the first lookup and only read after that, which spares later calls a walk through
    // the table. The language runs the initialiser of a local static once, even when several
    // threads arrive together.
    static const QHash<QString, const Entry*> index = [] {
        QHash<QString, const Entry*> entries;
        for (const Entry& entry : catalogue)
            entries.insert(QString::fromLatin1(entry.key), &entry);
        return entries;
    }();
    // value() with a fallback leaves the hash as it is for an unknown key; the null it returns is
    // what contains() and the other callers test.
    return index.value(key, nullptr);
}

// Decides between translation and default for one row. The result is not cached, so text that is
// already on screen has to be fetched again after the language changes.
QString resolve(const Entry& entry) {
    // qtTrId() returns the id itself when it finds no translation, and the comparison below relies
    // on that. Without a translation for menu.quit it gives "menu.quit", which equals the key, so
    // the default "Quitter Brimoleta" is used. A translation that merely repeats its key therefore
    // counts as absent.
    const QString translated = qtTrId(entry.key);
    if (translated != QLatin1StringView(entry.key))
        return translated;
    return QString::fromUtf16(entry.defaultValue);
}

// The text of an entry that the code names; the key is always in the catalogue.
QString text(const char* key) {
    const Entry* entry = find(QString::fromLatin1(key));
    // The accessors pass their keys as plain strings, which the compiler cannot check. A misspelt
    // key stops here, named in the message, in builds that have assertions on.
    Q_ASSERT_X(entry, "Strings", key);
    // With assertions off an unknown key is shown as its own text, so the place that asks for it
    // still gets something to display.
    return entry ? resolve(*entry) : QString::fromLatin1(key);
}

// Puts the argument in place of each placeholder of the format: "%@" and "%lld", also in their
// positional forms "%1$@" and "%1$lld". "%%" gives "%"; anything else is kept as it stands.
QString substitute(QStringView format, QStringView argument) {
    // Written without the leading %, which the loop has already seen. No item is the beginning of
    // another, so at most one can match and their order has no effect; an added item has to keep
    // that true.
    static constexpr QStringView placeholders[] = {u"@", u"lld", u"1$@", u"1$lld"};
    QString result;
    // Enough room for one replacement; a format with more placeholders makes the string grow by
    // itself.
    result.reserve(format.size() + argument.size());
    qsizetype i = 0;
    // A single pass over the format. The argument is appended to the result and not scanned, so an
    // error description that happens to contain %@ or %% comes through unchanged.
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c != u'%') {
            result.append(c);
            ++i;
            continue;
        }
        // What follows the sign. It is empty when the % ends the format; then nothing below
        // matches and the sign is kept.
        const QStringView rest = format.mid(i + 1);
        // Tested before the placeholders, so %%@ comes out as %@: the pair becomes one sign, and
        // the @ is copied as ordinary text in the next round.
        if (rest.startsWith(u'%')) {
            result.append(u'%');
            i += 2;
            continue;
        }
        // The length of the placeholder found, without its %. Zero can stand for no match because
        // no item of the table is empty.
        qsizetype matched = 0;
        for (QStringView placeholder : placeholders) {
            if (rest.startsWith(placeholder))
                matched = placeholder.size();
        }
        if (matched > 0) {
            result.append(argument);
            // One step for the % and the rest for the placeholder. In the format of
            // settings.points with the argument 13, matched is 3 and i goes from 0 to 4, where the
            // no-break space and "pt" follow; the result is 13 pt. For %1$@ matched is 3 as well.
            i += 1 + matched;
        } else {
            // Only the sign is consumed, and what follows is read as ordinary text in the next
            // rounds. So %d and %2$@ come out just as they went in.
            result.append(c);
            ++i;
        }
    }
    return result;
}

// Looks the text up first and fills it afterwards, so a translation may place the argument
// anywhere in its sentence. A translation without a placeholder drops the argument, and one with
// two shows it twice.
QString formatted(const char* key, const QString& argument) {
    return substitute(text(key), argument);
}

}  // namespace

// Built from the same macro as the defaults of about.publisherHint and updates.footnote, so the
// three change together. A translation of those two texts carries the address in its own wording
// and has to be changed separately. There is no scheme in the result: a caller that opens it as a
// link adds one.
QString publisherWebAddress() {
    return QString::fromUtf16(PUBLISHER_WEB_ADDRESS);
}

// Goes through the table and not the hash, whose order is unspecified, so two calls give the same
// list in the same order.
QStringList keys() {
    QStringList result;
    result.reserve(std::size(catalogue));
    for (const Entry& entry : catalogue)
        result.append(QString::fromLatin1(entry.key));
    return result;
}

// Asks the table alone. A key that exists only in a loaded translation gives false, and a key
// without a translation still gives true.
bool contains(QStringView key) {
    return find(key.toString()) != nullptr;
}

// The same lookup as text(), but for a key that may be unknown, so there is no assertion.
// Placeholders are left in the result: settings.points gives its %lld unfilled, while
// settingsPoints() fills it.
QString value(QStringView key) {
    const Entry* entry = find(key.toString());
    // A null string marks the unknown key, so a caller can test isNull() where text() would have
    // handed back the key.
    return entry ? resolve(*entry) : QString();
}

// Skips qtTrId(), so the result is the French text of the table whatever translation is loaded.
// Placeholders stay in it, and an unknown key gives a null string.
QString defaultValue(QStringView key) {
    const Entry* entry = find(key.toString());
    return entry ? QString::fromUtf16(entry->defaultValue) : QString();
}

// Comes from the table like the default text and is not translated. An unknown key gives a null
// string here too.
QString comment(QStringView key) {
    const Entry* entry = find(key.toString());
    return entry ? QString::fromUtf16(entry->comment) : QString();
}

// From here on each accessor ties one function name to one key, so that callers never spell a key
// themselves. The application's name is also written out inside other rows, such as menu.quit and
// about.title, which do not follow a change of app.name.
QString appName() { return text("app.name"); }
QString menuNewNote() { return text("menu.newNote"); }
QString menuShowAll() { return text("menu.showAll"); }
QString menuHideAll() { return text("menu.hideAll"); }
QString menuSettings() { return text("menu.settings"); }
QString menuQuit() { return text("menu.quit"); }
// The menu and the list of notes show this for a note whose text is empty, while the note itself
// shows noteEmptyPlaceholder(). A change of wording usually concerns both.
QString menuUntitled() { return text("menu.untitled"); }
QString menuNoNotes() { return text("menu.noNotes"); }
// The argument takes the place of %@ as it is, so the caller joins version and build beforehand:
// "1.1 (4)" gives "Version 1.1 (4)".
QString aboutVersion(const QString& version) {
    return formatted("about.version", version);
}
QString aboutTitle() { return text("about.title"); }
// The sentence stops after "par" and has no space at its end. The caller puts aboutPublisher()
// behind it and supplies the gap. The heart is two code points, U+2764 and the variation selector
// U+FE0F that asks for its emoji form; they have to stay together in a translation.
QString aboutMadeWith() { return text("about.madeWith"); }
QString aboutPublisher() { return text("about.publisher"); }
QString aboutPublisherHint() { return text("about.publisherHint"); }
QString noteSampleText() { return text("note.sampleText"); }
QString noteEmptyPlaceholder() { return text("note.emptyPlaceholder"); }
QString noteEditingHint() { return text("note.editingHint"); }
QString noteDone() { return text("note.done"); }
// This and noteItemToDo() are spoken by a screen reader as the state of a checklist item, so they
// have to make sense without the tick being seen.
QString noteItemDone() { return text("note.itemDone"); }
QString noteItemToDo() { return text("note.itemToDo"); }
QString noteMenuEdit() { return text("noteMenu.edit"); }
// This label and noteMenuToText() name the two directions of one switch.
// NotesStore::toggleChecklist() performs both, so the label has to be chosen from the kind the
// note has at that moment.
QString noteMenuToChecklist() { return text("noteMenu.toChecklist"); }
QString noteMenuToText() { return text("noteMenu.toText"); }
QString noteMenuDuplicate() { return text("noteMenu.duplicate"); }
QString noteMenuHide() { return text("noteMenu.hide"); }
QString noteMenuStyle() { return text("noteMenu.style"); }
// Its text ends in an ellipsis because a question may follow, whereas deleteConfirm(), the button
// that really deletes, has none.
QString noteMenuDelete() { return text("noteMenu.delete"); }
QString deleteTitle() { return text("delete.title"); }
QString deleteMessage() { return text("delete.message"); }
QString deleteConfirm() { return text("delete.confirm"); }
QString commonCancel() { return text("common.cancel"); }
QString commonOk() { return text("common.ok"); }
// Takes a description that is already readable text, the form in which NotesStore::onSaveFailure
// delivers it, and puts it after "Cause :". The sentence also promises a new attempt at each
// change, which holds because the store schedules a save with each change it makes.
QString fileAlertSaveFailedMessage(const QString& errorDescription) {
    return formatted("fileAlert.saveFailedMessage", errorDescription);
}
// The corrupted, blocked and newerVersion texts come in pairs of title and message, named like the
// kinds of NotesStore::LoadIssue. A new kind there needs a new pair here.
QString fileAlertCorruptedTitle() { return text("fileAlert.corruptedTitle"); }
// Says that a copy lies in the same folder and that the application starts again with a sample
// note. Both follow from NotesStore::backupCorruptedFile() and load(), so a change there has to be
// carried over to this text.
QString fileAlertCorruptedMessage() { return text("fileAlert.corruptedMessage"); }
QString fileAlertBlockedTitle() { return text("fileAlert.blockedTitle"); }
// Warns that changes are lost on closing. That is true for a blocked store, whose save() returns
// before it writes anything.
QString fileAlertBlockedMessage() { return text("fileAlert.blockedMessage"); }
QString fileAlertNewerVersionTitle() { return text("fileAlert.newerVersionTitle"); }
QString fileAlertNewerVersionMessage() { return text("fileAlert.newerVersionMessage"); }
// The key speaks of the Finder, but the default text says file manager.
QString fileAlertShowInFinder() { return text("fileAlert.showInFinder"); }
QString fileAlertSaveFailedTitle() { return text("fileAlert.saveFailedTitle"); }
QString loginTitle() { return text("login.title"); }
QString loginMessage() { return text("login.message"); }
// Shares its default with settingsOpenAtLogin() through the openAtLogin constant. The keys are
// separate, so a change of the constant reaches both defaults, while a translation of one leaves
// the other alone.
QString loginAccept() { return text("login.accept"); }
QString loginLater() { return text("login.later"); }
QString settingsWindowTitle() { return text("settings.windowTitle"); }
QString settingsGeneralTab() { return text("settings.generalTab"); }
QString settingsNotesTab() { return text("settings.notesTab"); }
QString settingsStartup() { return text("settings.startup"); }
QString settingsOpenAtLogin() { return text("settings.openAtLogin"); }
QString settingsLoginRequiresApproval() { return text("settings.loginRequiresApproval"); }
QString settingsOpenSystemSettings() { return text("settings.openSystemSettings"); }
// Contains the program name gnome-control-center, which a translation has to keep letter for
// letter so that the user can find the package.
QString settingsAccountSettingsMissing() { return text("settings.accountSettingsMissing"); }
QString settingsLoginError() { return text("settings.loginError"); }
QString settingsShortcuts() { return text("settings.shortcuts"); }
QString settingsToggleAllShortcut() { return text("settings.toggleAllShortcut"); }
QString settingsNewNoteShortcut() { return text("settings.newNoteShortcut"); }
// Two causes of refusal have two texts: this one blames another application, the next one the
// system. Both ask for a different shortcut, so the caller only has to know which cause applies.
QString settingsShortcutUnavailable() { return text("settings.shortcutUnavailable"); }
QString settingsShortcutReservedBySystem() { return text("settings.shortcutReservedBySystem"); }
QString settingsDiscretion() { return text("settings.discretion"); }
QString settingsHideInFullScreen() { return text("settings.hideInFullScreen"); }
QString settingsExcludeFromCapture() { return text("settings.excludeFromCapture"); }
// States flatly that the setting has no effect under Linux, on X11 or Wayland. Should that change,
// this sentence has to change with it.
QString settingsExcludeFromCaptureFootnote() { return text("settings.excludeFromCaptureFootnote"); }
QString settingsRemoveNote() { return text("settings.removeNote"); }
QString settingsChooseNote() { return text("settings.chooseNote"); }
QString settingsContent() { return text("settings.content"); }
QString settingsKind() { return text("settings.kind"); }
// The default "Texte" occurs three times, here, in settingsTextColor() and in
// settingsTextSection(). The keys differ because the meanings do: a kind of note, a colour and a
// section title, which another language may word in three ways.
QString settingsKindText() { return text("settings.kindText"); }
QString settingsKindChecklist() { return text("settings.kindChecklist"); }
// Expects the finished wording of the kind, not a key: "Texte" gives "Texte, masquée". The
// argument is inserted without a lookup, so it has to be translated beforehand, as the result of
// settingsKindText() is.
QString settingsHiddenNoteKind(const QString& kind) {
    return formatted("settings.hiddenNoteKind", kind);
}
QString settingsEditContent() { return text("settings.editContent"); }
QString settingsHideThisNote() { return text("settings.hideThisNote"); }
QString settingsColors() { return text("settings.colors"); }
QString settingsBackground() { return text("settings.background"); }
QString settingsTextColor() { return text("settings.textColor"); }
QString settingsOpacity() { return text("settings.opacity"); }
QString settingsTextSection() { return text("settings.textSection"); }
QString settingsFontSize() { return text("settings.fontSize"); }
QString settingsBold() { return text("settings.bold"); }
QString settingsAlignment() { return text("settings.alignment"); }
QString settingsShape() { return text("settings.shape"); }
// Takes a whole number, so a double passed here loses its fraction in the conversion: 12.5 arrives
// as 12. QString::number() adds no thousands separators and ignores the locale. The no-break space
// in the text keeps number and unit on one line.
QString settingsPoints(qint64 points) {
    return formatted("settings.points", QString::number(points));
}
QString settingsWidth() { return text("settings.width"); }
QString settingsCornerRadius() { return text("settings.cornerRadius"); }
QString settingsPosition() { return text("settings.position"); }
QString settingsPlacement() { return text("settings.placement"); }
QString settingsScreen() { return text("settings.screen"); }
QString settingsMainScreen() { return text("settings.mainScreen"); }
// Names a state, not a screen: the note's chosen screen is not connected. settingsMainScreen() is
// the option for the screen that is there.
QString settingsDisconnectedScreen() { return text("settings.disconnectedScreen"); }
// The number is inserted as given, so counting from 1 is up to the caller: 2 gives "Écran 2".
QString settingsScreenNumber(qint64 number) {
    return formatted("settings.screenNumber", QString::number(number));
}
QString settingsClickThrough() { return text("settings.clickThrough"); }
QString settingsClickThroughFootnote() { return text("settings.clickThroughFootnote"); }
QString settingsHeaderTitle() { return text("settings.headerTitle"); }
QString settingsHeaderSubtitle() { return text("settings.headerSubtitle"); }
QString settingsDisplay() { return text("settings.display"); }
// The key speaks of the Dock, but the default text says taskbar, and the footnote that goes with
// it says notification area.
QString settingsShowInDock() { return text("settings.showInDock"); }
QString settingsShowInDockFootnote() { return text("settings.showInDockFootnote"); }
// The keys of this group say icloud, yet their default texts speak of Nextcloud. The keys are the
// ids under which translations are found, so renaming one cuts off its existing translation.
QString settingsIcloud() { return text("settings.icloud"); }
QString settingsIcloudSync() { return text("settings.icloudSync"); }
QString settingsIcloudFootnote() { return text("settings.icloudFootnote"); }
QString settingsPalette() { return text("settings.palette"); }
QString settingsPreview() { return text("settings.preview"); }
// The argument is a finished phrase in the user's language: "il y a 2 minutes" is set behind "À
// jour" and a middle dot. Without a known time syncUpToDate() gives the same state as a text of
// its own, with no dangling dot.
QString syncUpToDateAt(const QString& relativeTime) {
    return formatted("sync.upToDateAt", relativeTime);
}
QString syncOff() { return text("sync.off"); }
QString syncUnavailable() { return text("sync.unavailable"); }
// Tells the user that nothing is sent because the notes file could not be read. It belongs to a
// store whose writes are blocked, not to a failure of the connection.
QString syncBlocked() { return text("sync.blocked"); }
QString syncNoAccount() { return text("sync.noAccount"); }
QString syncStarting() { return text("sync.starting"); }
QString syncSyncing() { return text("sync.syncing"); }
QString syncUpToDate() { return text("sync.upToDate"); }
// This text and syncFailed() both announce an automatic new attempt, so they suit only states in
// which one follows. syncQuota() makes no such promise.
QString syncNetwork() { return text("sync.network"); }
QString syncQuota() { return text("sync.quota"); }
QString syncFailed() { return text("sync.failed"); }
QString syncSyncNow() { return text("sync.syncNow"); }
// The date and time arrive as finished text, so their format is the caller's choice. When no check
// has taken place there is no date to insert, and updatesNever() is the text to show.
QString updatesLastCheck(const QString& dateTime) {
    return formatted("updates.lastCheck", dateTime);
}
QString updatesSection() { return text("updates.section"); }
QString updatesAutomatic() { return text("updates.automatic"); }
// The publisher's address is joined into the default by the macro at compile time, so no argument
// is needed. The text also promises one check a day and that notes are not sent; code that changes
// either has to change this sentence.
QString updatesFootnote() { return text("updates.footnote"); }
QString updatesNever() { return text("updates.never"); }
QString updatesCheckNow() { return text("updates.checkNow"); }
QString updatesMenu() { return text("updates.menu"); }
QString hotKeyNone() { return text("hotKey.none"); }
QString hotKeyRecording() { return text("hotKey.recording"); }
QString hotKeyClear() { return text("hotKey.clear"); }
// The quotation marks belong to the text, so the argument comes without them: "Créer une note"
// gives "Effacer le raccourci « Créer une note »". With several shortcuts in one window this tells
// a screen reader user which one is cleared, which hotKeyClear() cannot.
QString hotKeyClearShortcut(const QString& shortcut) {
    return formatted("hotKey.clearShortcut", shortcut);
}
// Spells out which modifier keys are accepted and what Escape and Backspace do while recording, so
// it has to be kept in step with the recorder.
QString hotKeyHint() { return text("hotKey.hint"); }
// One text for each NotePalette case. The key is "palette." followed by the case name, which is
// what rawValue() returns, so value() can also find the text from a palette: graphite leads to
// palette.graphite. A renamed case breaks that link.
QString paletteYellow() { return text("palette.yellow"); }
QString palettePink() { return text("palette.pink"); }
QString paletteGreen() { return text("palette.green"); }
QString paletteBlue() { return text("palette.blue"); }
QString palettePurple() { return text("palette.purple"); }
QString paletteGraphite() { return text("palette.graphite"); }
// These keys follow the case names of NoteTextAlignment in the same way. The defaults say left and
// right where the cases say leading and trailing.
QString alignmentLeading() { return text("alignment.leading"); }
QString alignmentCenter() { return text("alignment.center"); }
QString alignmentTrailing() { return text("alignment.trailing"); }
// The key mentions the notch, but the default only says top centre, which is true of a screen
// without one as well.
QString placementBelowNotch() { return text("placement.belowNotch"); }
QString placementTopLeft() { return text("placement.topLeft"); }
QString placementTopRight() { return text("placement.topRight"); }
QString placementBottomLeft() { return text("placement.bottomLeft"); }
QString placementBottomRight() { return text("placement.bottomRight"); }
// Describes a position that came from dragging the note by hand; the five texts before it name
// fixed places on the screen.
QString placementFree() { return text("placement.free"); }

}  // namespace brim::Strings
