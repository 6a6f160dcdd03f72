/*
 * Checks a catalogue of French interface texts, each reached by a dotted key, against a copy typed
 * out by hand. One table holds key, French text and accessor in catalogue order, a second holds
 * the translator comments that must not change, and the loops compare both with what Strings
 * returns. The plain Strings tests expect French, so no translator may be installed when they
 * start. The StringsTranslated fixture installs an English one around each of its tests and
 * removes it afterwards, and one plain test does the same inside its own body. Qt's list of
 * translators is shared by the whole process, so an installation left behind would change what
 * later tests read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QTranslator>

#include <limits>
#include <utility>

#include "support/qstring_printer.h"
#include "model/strings.h"

namespace brim {
namespace {

// One row of the table below, filled in the order key, text, accessor. The texts are pointers to
// literals, which live as long as the program, so nothing has to be copied or freed. A plain
// function pointer is enough for the accessor because these members of Strings are static and take
// no argument.
struct ExpectedEntry {
    // An identifier, not a description of the text: `fileAlert.showInFinder` holds a sentence
    // about the file manager. It contains ASCII only, which is why the tests can read it with
    // fromLatin1, while the accented French beside it is kept as UTF-16.
    const char* key;
    const char16_t* value;  // the French default, with the placeholder of formatted entries
    QString (*accessor)();  // the named accessor; null for the entries that take an argument
};

// The catalogue as it must read, written out independently of the source table.
const ExpectedEntry expectedEntries[] = {
    {"app.name", u"Brimoleta", &Strings::appName},
    {"menu.newNote", u"Nouvelle note", &Strings::menuNewNote},
    {"menu.showAll", u"Tout afficher", &Strings::menuShowAll},
    {"menu.hideAll", u"Tout masquer", &Strings::menuHideAll},
    {"menu.settings", u"Réglages…", &Strings::menuSettings},
    {"menu.quit", u"Quitter Brimoleta", &Strings::menuQuit},
    {"menu.untitled", u"Note sans titre", &Strings::menuUntitled},
    {"menu.noNotes", u"Aucune note", &Strings::menuNoNotes},
    {"about.version", u"Version %@", nullptr},
    {"about.title", u"À propos de Brimoleta", &Strings::aboutTitle},
    {"about.madeWith", u"Créé avec \u2764\uFE0F par", &Strings::aboutMadeWith},
    {"about.publisher", u"Ovandel", &Strings::aboutPublisher},
    {"about.publisherHint", u"Ouvre ovandel.com", &Strings::aboutPublisherHint},
    {"note.sampleText", u"Double-cliquez pour écrire", &Strings::noteSampleText},
    {"note.emptyPlaceholder", u"Note vide", &Strings::noteEmptyPlaceholder},
    {"note.editingHint", u"Échap pour annuler", &Strings::noteEditingHint},
    {"note.done", u"Valider", &Strings::noteDone},
    {"note.itemDone", u"Fait", &Strings::noteItemDone},
    {"note.itemToDo", u"À faire", &Strings::noteItemToDo},
    {"noteMenu.edit", u"Modifier", &Strings::noteMenuEdit},
    {"noteMenu.toChecklist", u"Transformer en liste à cocher", &Strings::noteMenuToChecklist},
    {"noteMenu.toText", u"Transformer en texte", &Strings::noteMenuToText},
    {"noteMenu.duplicate", u"Dupliquer", &Strings::noteMenuDuplicate},
    {"noteMenu.hide", u"Masquer", &Strings::noteMenuHide},
    {"noteMenu.style", u"Style et position…", &Strings::noteMenuStyle},
    {"noteMenu.delete", u"Supprimer…", &Strings::noteMenuDelete},
    {"delete.title", u"Supprimer cette note ?", &Strings::deleteTitle},
    {"delete.message", u"Son contenu sera définitivement perdu.", &Strings::deleteMessage},
    {"delete.confirm", u"Supprimer", &Strings::deleteConfirm},
    {"common.cancel", u"Annuler", &Strings::commonCancel},
    {"common.ok", u"OK", &Strings::commonOk},
    {"fileAlert.saveFailedMessage", u"Vos dernières modifications ne sont pas enregistrées. Brimoleta réessaiera à chaque changement. Cause : %@", nullptr},
    {"fileAlert.corruptedTitle", u"Le fichier des brimoletas était illisible", &Strings::fileAlertCorruptedTitle},
    {"fileAlert.corruptedMessage", u"Une copie a été mise de côté dans le même dossier. Brimoleta repart avec une note d'exemple.", &Strings::fileAlertCorruptedMessage},
    {"fileAlert.blockedTitle", u"Le fichier des brimoletas n'a pas pu être lu", &Strings::fileAlertBlockedTitle},
    {"fileAlert.blockedMessage", u"Pour protéger le fichier existant, rien ne sera enregistré pendant cette session : vos modifications seront perdues à la fermeture.", &Strings::fileAlertBlockedMessage},
    {"fileAlert.newerVersionTitle", u"Le fichier des brimoletas vient d'une version plus récente", &Strings::fileAlertNewerVersionTitle},
    {"fileAlert.newerVersionMessage", u"Mettez Brimoleta à jour pour retrouver vos notes. D'ici là, rien ne sera enregistré.", &Strings::fileAlertNewerVersionMessage},
    {"fileAlert.showInFinder", u"Afficher dans le gestionnaire de fichiers", &Strings::fileAlertShowInFinder},
    {"fileAlert.saveFailedTitle", u"Impossible d'enregistrer les brimoletas", &Strings::fileAlertSaveFailedTitle},
    {"login.title", u"Ouvrir Brimoleta à chaque connexion ?", &Strings::loginTitle},
    {"login.message", u"Vos notes réapparaîtront dès l'ouverture de votre session. Vous pourrez changer d'avis dans les Réglages.", &Strings::loginMessage},
    {"login.accept", u"Ouvrir à la connexion", &Strings::loginAccept},
    {"login.later", u"Plus tard", &Strings::loginLater},
    {"settings.windowTitle", u"Réglages de Brimoleta", &Strings::settingsWindowTitle},
    {"settings.generalTab", u"Général", &Strings::settingsGeneralTab},
    {"settings.notesTab", u"Brimoletas", &Strings::settingsNotesTab},
    {"settings.startup", u"Démarrage", &Strings::settingsStartup},
    {"settings.openAtLogin", u"Ouvrir à la connexion", &Strings::settingsOpenAtLogin},
    {"settings.loginRequiresApproval", u"Le système attend votre accord dans ses paramètres.", &Strings::settingsLoginRequiresApproval},
    {"settings.openSystemSettings", u"Ouvrir les paramètres du système…", &Strings::settingsOpenSystemSettings},
    {"settings.accountSettingsMissing", u"Pour ajouter le compte, installez les paramètres de GNOME (gnome-control-center) : Brimoleta lit les comptes en ligne de GNOME.", &Strings::settingsAccountSettingsMissing},
    {"settings.loginError", u"Impossible de modifier l'ouverture à la connexion.", &Strings::settingsLoginError},
    {"settings.shortcuts", u"Raccourcis clavier", &Strings::settingsShortcuts},
    {"settings.toggleAllShortcut", u"Afficher ou masquer toutes les notes", &Strings::settingsToggleAllShortcut},
    {"settings.newNoteShortcut", u"Créer une note", &Strings::settingsNewNoteShortcut},
    {"settings.shortcutUnavailable", u"Ce raccourci est déjà utilisé par une autre app : choisissez-en un autre.", &Strings::settingsShortcutUnavailable},
    {"settings.shortcutReservedBySystem", u"Ce raccourci est réservé par le système : choisissez-en un autre.", &Strings::settingsShortcutReservedBySystem},
    {"settings.discretion", u"Discrétion", &Strings::settingsDiscretion},
    {"settings.hideInFullScreen", u"Masquer les notes quand une app est en plein écran", &Strings::settingsHideInFullScreen},
    {"settings.excludeFromCapture", u"Exclure les notes des captures et du partage d'écran", &Strings::settingsExcludeFromCapture},
    {"settings.excludeFromCaptureFootnote", u"Sans effet sous Linux : ni X11 ni Wayland ne permettent d'exclure une fenêtre des captures.", &Strings::settingsExcludeFromCaptureFootnote},
    {"settings.removeNote", u"Supprimer la note", &Strings::settingsRemoveNote},
    {"settings.chooseNote", u"Choisissez une note dans la liste.", &Strings::settingsChooseNote},
    {"settings.content", u"Contenu", &Strings::settingsContent},
    {"settings.kind", u"Type", &Strings::settingsKind},
    {"settings.kindText", u"Texte", &Strings::settingsKindText},
    {"settings.kindChecklist", u"Liste à cocher", &Strings::settingsKindChecklist},
    {"settings.hiddenNoteKind", u"%@, masquée", nullptr},
    {"settings.editContent", u"Modifier sur la note", &Strings::settingsEditContent},
    {"settings.hideThisNote", u"Masquer cette note", &Strings::settingsHideThisNote},
    {"settings.colors", u"Couleurs", &Strings::settingsColors},
    {"settings.background", u"Fond", &Strings::settingsBackground},
    {"settings.textColor", u"Texte", &Strings::settingsTextColor},
    {"settings.opacity", u"Opacité", &Strings::settingsOpacity},
    {"settings.textSection", u"Texte", &Strings::settingsTextSection},
    {"settings.fontSize", u"Taille", &Strings::settingsFontSize},
    {"settings.bold", u"Gras", &Strings::settingsBold},
    {"settings.alignment", u"Alignement", &Strings::settingsAlignment},
    {"settings.shape", u"Forme", &Strings::settingsShape},
    {"settings.points", u"%lld\u00A0pt", nullptr},
    {"settings.width", u"Largeur", &Strings::settingsWidth},
    {"settings.cornerRadius", u"Arrondi des coins", &Strings::settingsCornerRadius},
    {"settings.position", u"Position", &Strings::settingsPosition},
    {"settings.placement", u"Emplacement", &Strings::settingsPlacement},
    {"settings.screen", u"Écran", &Strings::settingsScreen},
    {"settings.mainScreen", u"Écran principal", &Strings::settingsMainScreen},
    {"settings.disconnectedScreen", u"Écran débranché", &Strings::settingsDisconnectedScreen},
    {"settings.screenNumber", u"Écran %lld", nullptr},
    {"settings.clickThrough", u"Laisser passer les clics", &Strings::settingsClickThrough},
    {"settings.clickThroughFootnote", u"Maintenez Alt pour la modifier ou la déplacer.", &Strings::settingsClickThroughFootnote},
    {"settings.headerTitle", u"Réglages", &Strings::settingsHeaderTitle},
    {"settings.headerSubtitle", u"Vos notes, toujours en vue", &Strings::settingsHeaderSubtitle},
    {"settings.display", u"Affichage", &Strings::settingsDisplay},
    {"settings.showInDock", u"Afficher les fenêtres dans la barre des tâches", &Strings::settingsShowInDock},
    {"settings.showInDockFootnote", u"L'icône de la zone de notification reste toujours là.", &Strings::settingsShowInDockFootnote},
    {"settings.icloud", u"Nextcloud", &Strings::settingsIcloud},
    {"settings.icloudSync", u"Synchroniser les notes avec Nextcloud", &Strings::settingsIcloudSync},
    {"settings.icloudFootnote", u"Vos notes restent sur cet ordinateur ; votre Nextcloud en garde une copie et les partage avec vos autres ordinateurs.", &Strings::settingsIcloudFootnote},
    {"settings.palette", u"Modèle", &Strings::settingsPalette},
    {"settings.preview", u"Aperçu de la note", &Strings::settingsPreview},
    {"sync.upToDateAt", u"À jour \u00B7 %@", nullptr},
    {"sync.off", u"Désactivée : les notes restent sur cet ordinateur.", &Strings::syncOff},
    {"sync.unavailable", u"La synchronisation n'est pas disponible dans cette version de Brimoleta.", &Strings::syncUnavailable},
    {"sync.blocked", u"Le fichier des notes n'a pas pu être lu : rien n'est envoyé.", &Strings::syncBlocked},
    {"sync.noAccount", u"Aucun compte Nextcloud dans les comptes en ligne.", &Strings::syncNoAccount},
    {"sync.starting", u"Connexion à Nextcloud…", &Strings::syncStarting},
    {"sync.syncing", u"Synchronisation…", &Strings::syncSyncing},
    {"sync.upToDate", u"À jour", &Strings::syncUpToDate},
    {"sync.network", u"Pas de connexion : nouvel essai automatique.", &Strings::syncNetwork},
    {"sync.quota", u"Votre Nextcloud est plein : les notes ne sont plus envoyées.", &Strings::syncQuota},
    {"sync.failed", u"La synchronisation a échoué : nouvel essai automatique.", &Strings::syncFailed},
    {"sync.syncNow", u"Synchroniser", &Strings::syncSyncNow},
    {"updates.lastCheck", u"Dernière vérification : %@", nullptr},
    {"updates.section", u"Mises à jour", &Strings::updatesSection},
    {"updates.automatic", u"Rechercher les mises à jour automatiquement", &Strings::updatesAutomatic},
    {"updates.footnote", u"Une fois par jour, Brimoleta regarde sur ovandel.com si une nouvelle version existe. Vos notes ne sont jamais envoyées.", &Strings::updatesFootnote},
    {"updates.never", u"Jamais vérifié", &Strings::updatesNever},
    {"updates.checkNow", u"Rechercher maintenant", &Strings::updatesCheckNow},
    {"updates.menu", u"Rechercher les mises à jour…", &Strings::updatesMenu},
    {"hotKey.none", u"Aucun", &Strings::hotKeyNone},
    {"hotKey.recording", u"Tapez le raccourci…", &Strings::hotKeyRecording},
    {"hotKey.clear", u"Effacer le raccourci", &Strings::hotKeyClear},
    {"hotKey.clearShortcut", u"Effacer le raccourci « %@ »", nullptr},
    {"hotKey.hint", u"Avec Ctrl, ou Super et Alt ensemble (Maj en plus si besoin). Échap annule, Retour arrière efface.", &Strings::hotKeyHint},
    {"palette.yellow", u"Jaune", &Strings::paletteYellow},
    {"palette.pink", u"Rose", &Strings::palettePink},
    {"palette.green", u"Vert", &Strings::paletteGreen},
    {"palette.blue", u"Bleu", &Strings::paletteBlue},
    {"palette.purple", u"Violet", &Strings::palettePurple},
    {"palette.graphite", u"Graphite", &Strings::paletteGraphite},
    {"alignment.leading", u"Gauche", &Strings::alignmentLeading},
    {"alignment.center", u"Centre", &Strings::alignmentCenter},
    {"alignment.trailing", u"Droite", &Strings::alignmentTrailing},
    {"placement.belowNotch", u"En haut au centre", &Strings::placementBelowNotch},
    {"placement.topLeft", u"En haut à gauche", &Strings::placementTopLeft},
    {"placement.topRight", u"En haut à droite", &Strings::placementTopRight},
    {"placement.bottomLeft", u"En bas à gauche", &Strings::placementBottomLeft},
    {"placement.bottomRight", u"En bas à droite", &Strings::placementBottomRight},
    {"placement.free", u"Libre (déplacée à la main)", &Strings::placementFree},
};

// The translator comments that are fixed word for word.
const std::pair<const char*, const char16_t*> expectedComments[] = {
    {"app.name", u"Nom de l'app (VoiceOver : icône de la barre des menus). Nom de marque : jamais traduit."},
    {"menu.newNote", u"Menu de la barre des menus et réglages : crée une note."},
    {"menu.quit", u"Menu de la barre des menus : quitte l'app. « Brimoleta » est le nom de l'app, jamais traduit."},
    {"about.version", u"Fenêtre « À propos » : numéro de version de l'app ; %@ = version et build, par exemple « 1.1 (4) »."},
    {"about.title", u"Menu de la barre des menus, menu du Dock et menu de l'app : ouvre la fenêtre « À propos » ; titre de cette fenêtre. « Brimoleta » est le nom de l'app, jamais traduit."},
    {"about.publisherHint", u"VoiceOver et bulle d'aide du lien Ovandel de la fenêtre « À propos »."},
    {"note.sampleText", u"Texte de la note posée au premier lancement."},
    {"note.emptyPlaceholder", u"Affiché, estompé, à la place d'une note sans texte."},
    {"note.done", u"Bouton qui enregistre la modification d'une note (raccourci ⌘↩)."},
    {"note.itemDone", u"VoiceOver : état d'un élément coché d'une liste."},
    {"note.itemToDo", u"VoiceOver : état d'un élément non coché d'une liste."},
    {"noteMenu.toChecklist", u"Menu contextuel d'une note : chaque ligne devient un élément à cocher."},
    {"noteMenu.toText", u"Menu contextuel d'une liste : chaque élément redevient une ligne de texte."},
    {"noteMenu.hide", u"Menu contextuel d'une note : la masque (elle reste dans le menu de la barre des menus)."},
    {"noteMenu.delete", u"Menu contextuel d'une note : la supprime (confirmation si elle n'est pas vide)."},
    {"fileAlert.saveFailedMessage", u"Texte de l'alerte d'échec d'écriture ; %@ est la description de l'erreur donnée par macOS."},
    {"fileAlert.blockedTitle", u"Titre de l'alerte au lancement : le fichier des notes n'a pu être ni lu ni mis de côté."},
    {"fileAlert.blockedMessage", u"Texte de l'alerte au lancement : rien n'est écrit pendant la session, pour ne pas détruire le fichier."},
    {"fileAlert.newerVersionMessage", u"Texte de l'alerte au lancement : le fichier n'est ni lu ni remplacé tant que l'app n'est pas à jour."},
    {"fileAlert.showInFinder", u"Bouton d'une alerte du fichier des notes : montre le fichier (ou sa copie) dans le Finder."},
    {"fileAlert.saveFailedTitle", u"Titre de l'alerte affichée au premier échec d'écriture de la session (disque plein…)."},
    {"login.title", u"Titre de la question posée au premier lancement."},
    {"login.message", u"Texte de la question posée au premier lancement."},
    {"settings.startup", u"Titre de section : ouverture à la connexion."},
    {"settings.loginRequiresApproval", u"Affiché quand l'ouverture à la connexion attend l'accord de l'utilisateur."},
    {"settings.openSystemSettings", u"Bouton qui ouvre les réglages des éléments de connexion de macOS."},
    {"settings.shortcutUnavailable", u"Erreur : le raccourci n'a pas pu être enregistré."},
    {"settings.shortcutReservedBySystem", u"Erreur : le raccourci est un raccourci système de macOS."},
    {"settings.discretion", u"Titre de section : masquage automatique et captures."},
    {"settings.excludeFromCaptureFootnote", u"Note sous la case d'exclusion des captures (à ajuster après vérification réelle)."},
    {"settings.removeNote", u"Bouton « − » sous la liste des notes (VoiceOver)."},
    {"settings.kind", u"Choix : texte ou liste à cocher."},
    {"settings.textSection", u"Titre de section : police et alignement."},
    {"settings.shape", u"Titre de section : taille et coins."},
    {"settings.points", u"Valeur d'un réglage en points (taille du texte, largeur, arrondi) ; %lld est le nombre. Espace insécable."},
    {"settings.mainScreen", u"Option : l'écran qui porte la barre des menus."},
    {"settings.disconnectedScreen", u"Option : l'écran choisi n'est pas branché (la note est alors sur l'écran principal)."},
    {"settings.headerSubtitle", u"Sous-titre sous « Réglages », en haut de la fenêtre : la promesse de l'app."},
    {"settings.display", u"Titre de section : icône dans le Dock."},
    {"settings.showInDock", u"Interrupteur : l'app a aussi une icône dans le Dock (et son menu quand elle est au premier plan)."},
    {"settings.icloud", u"Titre de section : synchronisation iCloud. Nom de marque Apple : jamais traduit."},
    {"settings.icloudSync", u"Interrupteur : synchronisation des notes avec iCloud (désactivée par défaut)."},
    {"settings.palette", u"Réglage d'une note : les six modèles de couleurs (pastilles)."},
    {"settings.preview", u"VoiceOver : petit écran de Mac montrant la note à sa place et à son style."},
    {"sync.upToDateAt", u"État : tout est synchronisé ; %@ est le moment de la dernière synchronisation (« il y a 2 minutes »)."},
    {"sync.unavailable", u"État : ce paquet n'a pas la capacité iCloud. « Brimoleta » : nom de l'app, jamais traduit."},
    {"updates.lastCheck", u"Version dovuzodo : date de la dernière recherche de mise à jour ; %@ = date et heure."},
    {"updates.menu", u"Version dovuzodo : menu de la barre des menus et menu de l'app, recherche une mise à jour."},
    {"hotKey.clear", u"VoiceOver : bouton qui désactive le raccourci."},
    {"hotKey.hint", u"Aide sous les raccourcis."},
    {"placement.belowNotch", u"Emplacement : centré en haut de l'écran, sous l'encoche ou la barre des menus."},
    {"placement.free", u"Emplacement : la note a été glissée à la main."},
};

// Compares the complete key list, so adding, removing or moving an entry in the catalogue means
// making the same change in the table above, at the same position. List equality depends on order:
// two swapped neighbours fail even though both keys are still there.
TEST(Strings, HoldsEveryKeyInCatalogueOrder) {
    QStringList expected;
    for (const ExpectedEntry& entry : expectedEntries)
        expected.append(QString::fromLatin1(entry.key));
    // The literal count makes a change in the number of entries a deliberate act, since the
    // comparison with keys() would still hold if a row vanished from both sides at once.
    EXPECT_EQ(expected.size(), 140);
    // Catches a key typed twice. With one duplicate among 140 rows the list still has 140 items,
    // but the set shrinks to 139.
    EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()).size(), 140);
    // EXPECT_EQ rather than ASSERT_EQ above, so this comparison still runs and prints the
    // differing lists after a wrong count.
    EXPECT_EQ(Strings::keys(), expected);
}

// Reads each text by up to three routes, the stored default, the lookup by key and the named
// accessor, and wants the same French from each. An accessor wired to its neighbour's key is
// caught here, because its text is compared with the row it is listed in, unless both entries
// share the same words.
TEST(Strings, EveryEntryHasItsFrenchDefault) {
    for (const ExpectedEntry& entry : expectedEntries) {
        // Adds the key to failure messages from this pass of the loop; without it a mismatch would
        // show two texts but not which entry they belong to.
        SCOPED_TRACE(entry.key);
        const QString key = QString::fromLatin1(entry.key);
        // No length is given, so fromUtf16 reads up to the terminating zero of the literal.
        const QString expected = QString::fromUtf16(entry.value);
        EXPECT_TRUE(Strings::contains(key));
        EXPECT_EQ(Strings::defaultValue(key), expected);
        // Equal to the default only while no installed translator knows the key. `menu.quit` would
        // give English here if the translator defined further down were still registered.
        EXPECT_EQ(Strings::value(key), expected);
        // Rows with a null accessor are the formatted ones: their functions need an argument and
        // do not fit the pointer type. What is compared for them here is the raw pattern, such as
        // `Version %@`; the finished sentences are checked in
        // FormattedEntriesPutTheirArgumentInPlace.
        if (entry.accessor) {
            EXPECT_EQ(entry.accessor(), expected);
        }
    }
}

// Holds the shape of the keys: exactly one dot, with a lower-case letter at the start of each
// side. `noteMenu.edit` splits into `noteMenu` and `edit` and passes; `NoteMenu.edit` would fail
// on its first letter.
TEST(Strings, EveryKeyIsAFamilyAndALowerCamelCaseMember) {
    for (const QString& key : Strings::keys()) {
        SCOPED_TRACE(key.toStdString());
        const QStringList parts = key.split(u'.');
        // Has to be an ASSERT: it leaves the test at once when the count is wrong, so parts[1]
        // below is not read out of range. A key without a dot, say `menu`, would give a single
        // part.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(parts[0].front().isLower());
        EXPECT_TRUE(parts[1].front().isLower());
    }
}

// Compares character by character, so punctuation, guillemets and the spaces before colons count
// as much as the words. Keys that are not in this table are free to have their comment reworded;
// the next test only requires that they have one.
TEST(Strings, FixedTranslatorCommentsAreWordForWord) {
    for (const auto& [key, comment] : expectedComments) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Strings::comment(QString::fromLatin1(key)), QString::fromUtf16(comment));
    }
}

// Covers the whole catalogue by walking keys() instead of the table of fixed comments, so a newly
// added entry is checked without touching this test.
TEST(Strings, EveryEntryHasATranslatorComment) {
    for (const QString& key : Strings::keys()) {
        SCOPED_TRACE(key.toStdString());
        // Trimming first means that a comment made only of spaces counts as absent. A null string,
        // which is what an unknown key returns, would fail here too.
        EXPECT_FALSE(Strings::comment(key).trimmed().isEmpty());
        // Entries of the `updates` family carry an extra rule: their comment must open with this
        // exact prefix, including the space before the colon. The dot in the tested key prefix
        // keeps a family whose name merely begins with the same letters out of the rule.
        if (key.startsWith(u"updates.")) {
            EXPECT_TRUE(Strings::comment(key).startsWith(u"Version dovuzodo :"));
        }
    }
}

// Two entries may read the same in French and still need different wording in another language, as
// one is a button in a question and the other a setting. Lookup goes by key, so they can be
// translated apart; merging them because their texts match would remove that choice.
TEST(Strings, SameFrenchTextStaysTwoEntries) {
    EXPECT_EQ(Strings::loginAccept(), u"Ouvrir à la connexion");
    EXPECT_EQ(Strings::settingsOpenAtLogin(), u"Ouvrir à la connexion");
    // The differing comments are what tells a translator the two apart. Two absent comments would
    // be equal null strings, so this also fails if both were missing.
    EXPECT_NE(Strings::comment(u"login.accept"), Strings::comment(u"settings.openAtLogin"));
}

// The address is available on its own and is also written out inside two sentences. This ties the
// three together: changing it in one place alone makes a check fail.
TEST(Strings, PublisherAddressCompletesItsTwoEntries) {
    const QString address = Strings::publisherWebAddress();
    EXPECT_EQ(address, u"ovandel.com");
    EXPECT_EQ(Strings::aboutPublisherHint(), u"Ouvre "_qs + address);
    // The footnote is longer, so only the address and the words on both sides of it are matched.
    // Including the neighbouring words makes sure the address stands there whole and not as part
    // of a longer name.
    EXPECT_TRUE(Strings::updatesFootnote().contains(u" sur "_qs + address + u" si "_qs));
}

// An unknown key yields a null string, not the key itself. That matters because
// QCoreApplication::translate hands back its source text when no translator answers, so a lookup
// passing that result straight through would show `menu.nothing` to the user.
TEST(Strings, UnknownKeyHasNothing) {
    EXPECT_FALSE(Strings::contains(u"menu.nothing"));
    EXPECT_TRUE(Strings::value(u"menu.nothing").isNull());
    EXPECT_TRUE(Strings::defaultValue(u"").isNull());
    // A family name alone is not a key: lookup wants the full `family.member` form and does not
    // match on a prefix.
    EXPECT_TRUE(Strings::comment(u"menu").isNull());
}

// Calls the formatted entries, those with a null accessor in the table, and compares the finished
// sentences. Patterns with `%@` take a string and those with `%lld` an integer, and the
// placeholder may stand at the start, in the middle or at the end: `%@, masquée` with `Texte`
// becomes `Texte, masquée`.
TEST(Strings, FormattedEntriesPutTheirArgumentInPlace) {
    EXPECT_EQ(Strings::aboutVersion(u"1.1 (4)"_qs), u"Version 1.1 (4)");
    EXPECT_EQ(Strings::fileAlertSaveFailedMessage(u"Disque plein."_qs),
              u"Vos dernières modifications ne sont pas enregistrées. Brimoleta réessaiera à chaque "
              u"changement. Cause : Disque plein.");
    EXPECT_EQ(Strings::updatesLastCheck(u"12/03/2025 10:04"_qs),
              u"Dernière vérification : 12/03/2025 10:04");
    EXPECT_EQ(Strings::syncUpToDateAt(u"il y a 2 minutes"_qs),
              u"À jour \u00B7 il y a 2 minutes");
    // The space between number and unit is a no-break space, written as an escape because it looks
    // like an ordinary one in an editor. An ordinary space on either side would make the
    // comparison fail.
    EXPECT_EQ(Strings::settingsPoints(14), u"14\u00A0pt");
    EXPECT_EQ(Strings::settingsScreenNumber(2), u"Écran 2");
    EXPECT_EQ(Strings::settingsHiddenNoteKind(u"Texte"_qs), u"Texte, masquée");
    // The guillemets belong to the pattern, so the caller passes the bare name of the shortcut.
    EXPECT_EQ(Strings::hotKeyClearShortcut(u"Créer une note"_qs), u"Effacer le raccourci « Créer une note »");
    EXPECT_EQ(Strings::settingsPoints(-3), u"-3\u00A0pt");
    // The largest 64-bit value shows that the number is not narrowed to 32 bits on its way into
    // the text, and that its digits are written without grouping separators.
    EXPECT_EQ(Strings::settingsPoints(std::numeric_limits<qint64>::max()),
              u"9223372036854775807\u00A0pt");
}

// The argument is data, not a pattern. `Version %@` filled with `%@ 100%` must give `Version %@
// 100%`: a second scan over the result would find the inserted placeholder, and the lone percent
// sign must survive as well.
TEST(Strings, ArgumentIsInsertedLiterally) {
    EXPECT_EQ(Strings::aboutVersion(u"%@ 100%"_qs), u"Version %@ 100%");
    // A null argument counts as no text: the placeholder disappears and the space before it stays.
    EXPECT_EQ(Strings::aboutVersion(QString()), u"Version ");
}

// Translations are looked up by key; this one knows a few keys in English.
class EnglishTranslator : public QTranslator {
public:
    // The base class reports empty as long as no translation file has been loaded, and Qt then
    // treats the installation as having nothing to offer: installTranslator returns false and
    // sends no language change event. Here the texts come from code, so the answer has to be
    // overridden.
    bool isEmpty() const override { return false; }
    // Qt passes the text to translate as the second argument, and for this catalogue that is the
    // key. Context, disambiguation and plural number stay unnamed because they play no part in the
    // choice.
    QString translate(const char*, const char* sourceText, const char*, int) const override {
        const QString id = QString::fromUtf8(sourceText);
        if (id == u"menu.quit")
            return QStringLiteral("Quit Brimoleta");
        // Differs from the French pattern only by its ordinary space in place of the no-break one,
        // which lets a test tell which of the two patterns was used.
        if (id == u"settings.points")
            return QStringLiteral("%lld pt");
        // Exercises two pieces of format syntax that the French patterns do not use: a numbered
        // placeholder, `%1$@`, which lets a translation move its argument, and `%%`, which stands
        // for one literal percent sign.
        if (id == u"about.version")
            return QStringLiteral("%1$@ version (100%%)");
        // A null string is how a translator tells Qt that it does not know the text, and the
        // search moves on. It is also the answer for keys of this catalogue that are not listed
        // above, which then stay in French.
        return {};
    }
};

// Gives each test a translator of its own, since GoogleTest builds a new fixture object every
// time. The suite needs a name other than Strings because GoogleTest does not allow TEST and
// TEST_F to share one.
class StringsTranslated : public ::testing::Test {
protected:
    // Qt keeps only the pointer and takes no ownership, so the member must outlive its
    // registration. It does: SetUp runs after the fixture is built and TearDown before it is
    // destroyed. The application object must already exist at this point.
    void SetUp() override { QCoreApplication::installTranslator(&translator); }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }
    EnglishTranslator translator;
};

// The accessor and the lookup by key both follow the translator, while defaultValue() keeps
// returning the French text whatever is installed.
TEST_F(StringsTranslated, TranslationWinsOverTheFrenchDefault) {
    EXPECT_EQ(Strings::menuQuit(), u"Quit Brimoleta");
    EXPECT_EQ(Strings::value(u"menu.quit"), u"Quit Brimoleta");
    EXPECT_EQ(Strings::defaultValue(u"menu.quit"), u"Quitter Brimoleta");
    EXPECT_EQ(Strings::menuNewNote(), u"Nouvelle note");  // not translated: French
}

// Shows that the argument goes into the translated pattern and not into the French one. For the
// version, `%1$@ version (100%%)` with `2.0` gives `2.0 version (100%)`: the argument moves to the
// front and the doubled sign collapses to one.
TEST_F(StringsTranslated, TranslatedFormatsTakeTheArgument) {
    EXPECT_EQ(Strings::settingsPoints(14), u"14 pt");
    EXPECT_EQ(Strings::aboutVersion(u"2.0"_qs), u"2.0 version (100%)");
}

// Texts must be resolved at each call. If Strings kept the first answer it got, the English read
// inside the block would still come back after the translator is gone.
TEST(Strings, FrenchComesBackWhenTheTranslationIsRemoved) {
    {
        // Local to the block, so the object is already destroyed when the final check runs, and
        // that check cannot depend on it.
        EnglishTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // Proves that the translation was really in effect; otherwise finding French at the end
        // would say nothing about its removal.
        ASSERT_EQ(Strings::menuQuit(), u"Quit Brimoleta");
        QCoreApplication::removeTranslator(&translator);
    }
    EXPECT_EQ(Strings::menuQuit(), u"Quitter Brimoleta");
}

}  // namespace
}  // namespace brim
