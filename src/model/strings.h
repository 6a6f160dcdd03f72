#pragma once
// Every text the user sees, in one catalogue. Each entry has a dotted key ("menu.newNote"), a
// French default value and a French comment for translators.
//
// The text of an entry is its translation for the current language when the application has
// installed one (Qt id-based translation, with the dotted key as the message id), and otherwise the
// French default. Nine entries take an argument; their value is a format in which "%@" stands for a
// text and "%lld" for an integer, and their accessors put the argument in its place.
//
// Usage: Strings::menuNewNote(), Strings::settingsPoints(14), or by key:
// Strings::value(u"menu.quit").

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

namespace brim::Strings {

// The publisher's web address without its scheme ("ovandel.com"). It completes
// aboutPublisherHint() and updatesFootnote(); the About window links to https:// and this address.
QString publisherWebAddress();

// Every key of the catalogue, in catalogue order.
QStringList keys();
bool contains(QStringView key);

// The text of an entry in the current language, or its French default; for the nine entries that
// take an argument, the format. Empty for an unknown key.
QString value(QStringView key);
// The French default value and the translator comment of an entry; empty for an unknown key.
QString defaultValue(QStringView key);
QString comment(QStringView key);

// One accessor per entry, named after its key: "fileAlert.corruptedTitle" is
// fileAlertCorruptedTitle().

// app
QString appName();

// menu
QString menuNewNote();
QString menuShowAll();
QString menuHideAll();
QString menuSettings();
QString menuQuit();
QString menuUntitled();
QString menuNoNotes();

// about
QString aboutVersion(const QString& version);
QString aboutTitle();
QString aboutMadeWith();
QString aboutPublisher();
QString aboutPublisherHint();

// note
QString noteSampleText();
QString noteEmptyPlaceholder();
QString noteEditingHint();
QString noteDone();
QString noteItemDone();
QString noteItemToDo();

// noteMenu
QString noteMenuEdit();
QString noteMenuToChecklist();
QString noteMenuToText();
QString noteMenuDuplicate();
QString noteMenuHide();
QString noteMenuStyle();
QString noteMenuDelete();

// delete
QString deleteTitle();
QString deleteMessage();
QString deleteConfirm();

// common
QString commonCancel();
QString commonOk();

// fileAlert
QString fileAlertSaveFailedMessage(const QString& errorDescription);
QString fileAlertCorruptedTitle();
QString fileAlertCorruptedMessage();
QString fileAlertBlockedTitle();
QString fileAlertBlockedMessage();
QString fileAlertNewerVersionTitle();
QString fileAlertNewerVersionMessage();
QString fileAlertShowInFinder();
QString fileAlertSaveFailedTitle();

// login
QString loginTitle();
QString loginMessage();
QString loginAccept();
QString loginLater();

// settings
QString settingsWindowTitle();
QString settingsGeneralTab();
QString settingsNotesTab();
QString settingsStartup();
QString settingsOpenAtLogin();
QString settingsLoginRequiresApproval();
QString settingsOpenSystemSettings();
QString settingsAccountSettingsMissing();
QString settingsLoginError();
QString settingsShortcuts();
QString settingsToggleAllShortcut();
QString settingsNewNoteShortcut();
QString settingsShortcutUnavailable();
QString settingsShortcutReservedBySystem();
QString settingsDiscretion();
QString settingsHideInFullScreen();
QString settingsExcludeFromCapture();
QString settingsExcludeFromCaptureFootnote();
QString settingsRemoveNote();
QString settingsChooseNote();
QString settingsContent();
QString settingsKind();
QString settingsKindText();
QString settingsKindChecklist();
// "Texte, masquée": the kind of a hidden note, for screen readers.
QString settingsHiddenNoteKind(const QString& kind);
QString settingsEditContent();
QString settingsHideThisNote();
QString settingsColors();
QString settingsBackground();
QString settingsTextColor();
QString settingsOpacity();
QString settingsTextSection();
QString settingsFontSize();
QString settingsBold();
QString settingsAlignment();
QString settingsShape();
QString settingsPoints(qint64 points);
QString settingsWidth();
QString settingsCornerRadius();
QString settingsPosition();
QString settingsPlacement();
QString settingsScreen();
QString settingsMainScreen();
QString settingsDisconnectedScreen();
// "Écran 2": a screen that does not tell its model, by its rank (the main screen is 1).
QString settingsScreenNumber(qint64 number);
QString settingsClickThrough();
QString settingsClickThroughFootnote();
QString settingsHeaderTitle();
QString settingsHeaderSubtitle();
QString settingsDisplay();
QString settingsShowInDock();
QString settingsShowInDockFootnote();
QString settingsIcloud();
QString settingsIcloudSync();
QString settingsIcloudFootnote();
QString settingsPalette();
QString settingsPreview();

// sync
QString syncUpToDateAt(const QString& relativeTime);
QString syncOff();
QString syncUnavailable();
QString syncBlocked();
QString syncNoAccount();
QString syncStarting();
QString syncSyncing();
QString syncUpToDate();
QString syncNetwork();
QString syncQuota();
QString syncFailed();
QString syncSyncNow();

// updates
QString updatesLastCheck(const QString& dateTime);
QString updatesSection();
QString updatesAutomatic();
QString updatesFootnote();
QString updatesNever();
QString updatesCheckNow();
QString updatesMenu();

// hotKey
QString hotKeyNone();
QString hotKeyRecording();
QString hotKeyClear();
// "Effacer le raccourci « Créer une note »".
QString hotKeyClearShortcut(const QString& shortcut);
QString hotKeyHint();

// palette
QString paletteYellow();
QString palettePink();
QString paletteGreen();
QString paletteBlue();
QString palettePurple();
QString paletteGraphite();

// alignment
QString alignmentLeading();
QString alignmentCenter();
QString alignmentTrailing();

// placement
QString placementBelowNotch();
QString placementTopLeft();
QString placementTopRight();
QString placementBottomLeft();
QString placementBottomRight();
QString placementFree();

}  // namespace brim::Strings
