"""The accessibility tree (AT-SPI, python3-pyatspi), read as a screen reader would."""

import pyatspi


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def accessible_id(node):
    try:
        return node.accessibleId
    except Exception:
        return None


def find_node(node, predicate, depth=0):
    """The first node below this one, depth first, for which the predicate holds."""
    if node is None or depth > 14:
        return None
    try:
        if predicate(node):
            return node
        children = [node.getChildAtIndex(index) for index in range(node.childCount)]
    except Exception:  # noqa: BLE001 - a window closing under the reader; its nodes are gone
        return None
    for child in children:
        found = find_node(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def application_of(pid):
    """The process's application on the accessibility bus, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None
