"""What a screen reader finds in the settings and About windows, through AT-SPI.

Run by settings_atspi_e2e.sh on the bus where the program registered itself. Steps, each given as
the first argument:
  general   the settings window's General tab (its tab picker's action chooses it)
  notes     the Notes tab, chosen the same way
  about     the About window, and its link
  editor    the edit button's action opens the first note's editor, named after the note
Prints each failure and exits 1 when there is one; prints the tree of the window on failure.
"""

import sys
import time

import pyatspi

failures = []


def role(acc):
    return acc.getRoleName()


def states(acc):
    return acc.getState()


def walk(acc):
    """Every object under `acc`; those that go while they are read (a tab being replaced) are
    left out."""
    yield acc
    try:
        children = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child)


def named(acc, kind, name):
    try:
        return role(acc) == kind and acc.name == name
    except Exception:
        return False  # gone meanwhile


def application():
    deadline = time.time() + 30
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "Brimoleta":
                return app
        time.sleep(0.2)
    print("ÉCHEC : Brimoleta n’est pas sur le bus d’accessibilité")
    sys.exit(1)


def window(named, kind):
    """The top-level window `named`, which must have the role `kind`; waits for it."""
    deadline = time.time() + 30
    while time.time() < deadline:
        for acc in application():
            if acc is not None and acc.name == named:
                if role(acc) != kind:
                    failures.append(f"la fenêtre « {named} » a le rôle « {role(acc)} », pas « {kind} »")
                return acc
        time.sleep(0.2)
    print(f"ÉCHEC : pas de fenêtre « {named} »")
    sys.exit(1)


def find(root, kind, name, wait=10):
    deadline = time.time() + wait
    while True:
        for acc in walk(root):
            if named(acc, kind, name):
                return acc
        if time.time() >= deadline:
            return None
        time.sleep(0.2)


def expect(root, kind, name, description=None, text=None, with_states=(), action=None):
    acc = find(root, kind, name)
    if acc is None:
        failures.append(f"pas de « {kind} » nommé « {name} »")
        return None
    if description is not None and acc.description != description:
        failures.append(f"« {name} » ({kind}) décrit « {acc.description} », attendu « {description} »")
    if text is not None:
        try:
            shown = acc.queryText().getText(0, -1)
        except NotImplementedError:
            shown = None
        if shown != text:
            failures.append(f"« {name} » ({kind}) montre « {shown} », attendu « {text} »")
    for state in with_states:
        if not states(acc).contains(state):
            failures.append(f"« {name} » ({kind}) n’a pas l’état « {pyatspi.stateToString(state)} »")
    if action is not None:
        try:
            actions = acc.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
        except NotImplementedError:
            names = []
        if action not in names:
            failures.append(f"« {name} » ({kind}) n’a pas l’action « {action} » ({names})")
    return acc


def press(acc, action):
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            actions.doAction(i)
            return
    failures.append(f"« {acc.name} » ne sait pas « {action} »")


def dump(root, depth=0):
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is None:
            continue
        print("  " * depth + f"{role(child)} « {child.name} » « {child.description} »")
        dump(child, depth + 1)


def notes_tab():
    settings = window("Réglages de Brimoleta", "frame")
    press(expect(settings, "radio button", "Brimoletas"), "Toggle")
    notes = expect(settings, "list", "Brimoletas")
    expect(settings, "radio button", "Brimoletas", with_states=(pyatspi.STATE_CHECKED,))
    expect(settings, "radio button", "Général", action="Toggle")
    table = [("Première note", "Texte"), ("Courses", "Liste à cocher"), ("Cachée", "Texte, masquée")]
    rows = []
    deadline = time.time() + 10
    while notes is not None and time.time() < deadline:  # the rows are placed once the list has its size
        rows = [notes.getChildAtIndex(i) for i in range(notes.childCount)]
        if len(rows) >= len(table):
            break
        time.sleep(0.2)
    if [(r.name, r.description) for r in rows] != table:
        failures.append(f"lignes de la liste : {[(r.name, r.description) for r in rows]}, attendu {table}")
    for row in rows:
        if role(row) != "list item":
            failures.append(f"la ligne « {row.name} » a le rôle « {role(row)} »")
        for state in (pyatspi.STATE_SELECTABLE, pyatspi.STATE_FOCUSABLE):
            if not states(row).contains(state):
                failures.append(f"la ligne « {row.name} » n’a pas l’état « {pyatspi.stateToString(state)} »")
        if states(row).contains(pyatspi.STATE_CHECKED):
            failures.append(f"la ligne « {row.name} » se dit cochée")
    if rows and not states(rows[0]).contains(pyatspi.STATE_SELECTED):
        failures.append("la première ligne n’est pas sélectionnée")
    expect(settings, "push button", "Nouvelle note", action="Press")
    expect(settings, "push button", "Supprimer la note", action="Press")
    expect(settings, "push button", "Modifier", action="Press")
    expect(settings, "check box", "Masquer cette note", action="Toggle")
    expect(settings, "combo box", "Emplacement", text="En haut à gauche")
    expect(settings, "combo box", "Écran", text="Écran principal")
    expect(settings, "slider", "Opacité", description="95\u00a0%")
    expect(settings, "slider", "Taille", description="14\u00a0pt")
    expect(settings, "slider", "Largeur", description="220\u00a0pt")
    expect(settings, "slider", "Arrondi des coins", description="12\u00a0pt")
    expect(settings, "check box", "Jaune")
    expect(settings, "heading", "Position")
    return settings


def general_tab():
    settings = window("Réglages de Brimoleta", "frame")
    press(expect(settings, "radio button", "Général"), "Toggle")
    expect(settings, "heading", "Raccourcis clavier")
    expect(settings, "check box", "Ouvrir à la connexion", action="Toggle")
    for title, keys in (("Afficher ou masquer toutes les notes", "Ctrl+Alt+P"), ("Créer une note", "Ctrl+Alt+N")):
        expect(settings, "push button", title, description=keys, action="Press")
        expect(settings, "push button", f"Effacer le raccourci « {title} »", action="Press")
    expect(settings, "check box", "Exclure les notes des captures et du partage d'écran")
    return settings


def about():
    dialog = window("À propos de Brimoleta", "dialog")
    expect(dialog, "link", "Ovandel", description="Ouvre ovandel.com", action="Press")
    return dialog


def editor():
    settings = window("Réglages de Brimoleta", "frame")
    press(expect(settings, "push button", "Modifier"), "Press")
    deadline = time.time() + 15
    while time.time() < deadline:
        for acc in walk(application()):
            if named(acc, "text", "Première note"):
                return acc
        time.sleep(0.3)
    failures.append("l’éditeur de la note ne porte pas son nom")
    return application()


steps = {"notes": notes_tab, "general": general_tab, "about": about, "editor": editor}
shown = steps[sys.argv[1]]()
for failure in failures:
    print("ÉCHEC :", failure)
if failures:
    dump(shown)
    sys.exit(1)
print(f"{sys.argv[1]} : ok")
