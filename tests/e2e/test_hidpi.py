"""A HiDPI screen (3840x2160 at GDK_SCALE=2): twips turn into pixels with the monitor's scale,
so each window and control has twice the size in screen pixels it has at scale 1, to within a
pixel; the frame the window manager adds is measured in screen pixels all the same."""

import pytest

from harness import Display, closed_port, extents, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"
SCALE = 2
# Screen pixels per twip at the scale: 96 to the inch times the scale, 1440 twips to the inch.
PIXELS_PER_TWIP = 96 * SCALE / 1440


@pytest.fixture(scope="module")
def hidpi():
    screen = Display(3840, 2160, scale=SCALE)
    screen.label = "openbox at scale 2"
    yield screen
    screen.stop()


@pytest.fixture
def program(binary, hidpi, tmp_path):
    from conftest import launched

    yield from launched(binary, hidpi, tmp_path)


def test_main_window_and_dialog_have_their_designed_sizes_in_screen_pixels(program, hidpi):
    program.address_file.write_bytes(f"http://127.0.0.1:{closed_port()}/\r\n".encode())
    program.start()
    main, dialog = program.wait_window(MAIN), program.wait_window(DIALOG)

    # As wide as the screen and 1000 twips less tall, frame included.
    height = hidpi.height - 1000 * PIXELS_PER_TWIP
    wait_for(lambda: program.outer_geometry(main)[2] == hidpi.width and
             abs(program.outer_geometry(main)[3] - height) <= 1,
             what=f"the main window {hidpi.width} by {height:.1f}, not {program.outer_geometry(main)[2:]}")

    # The dialog's client area and controls, relative to it, at twice their size at scale 1.
    _, _, width, height = program.client_geometry(dialog)
    assert abs(width - 6030 * PIXELS_PER_TWIP) <= 1 and abs(height - 1455 * PIXELS_PER_TWIP) <= 1, (width, height)
    # The accessibility tree counts in the toolkit's pixels, half the screen's.
    frame_x, frame_y, _, _ = extents(program.control(DIALOG, "Text1").parent)
    design = {"Text1": (360, 240, 3735, 375), "OKButton": (4440, 240, 1215, 375),
              "CancelButton": (4440, 720, 1215, 375)}
    for name, box in design.items():
        x, y, w, h = extents(program.control(DIALOG, name))
        found = ((x - frame_x) * SCALE, (y - frame_y) * SCALE, w * SCALE, h * SCALE)
        for got, twips in zip(found, box):
            assert abs(got - twips * PIXELS_PER_TWIP) <= 1, f"{name}: {found} for {box} twips"
