"""Waiting for a condition, and running the small X11 tools the tests read windows with."""

import os
import subprocess
import time

# Every wait is a bound, not a pause: a run against the sanitizer build, which is several times
# slower, stretches them all by the factor it names, and a fast run loses nothing by that.
STRETCH = float(os.environ.get("ROZIDARUDE_WAIT_STRETCH", "1"))


def wait_for(predicate, timeout=15.0, interval=0.05, what="condition"):
    """Polls until the predicate holds. The accessibility tree changes under a reader while
    windows come and go, so an error from one poll only means "not yet"."""
    timeout *= STRETCH
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
        except Exception as error:  # noqa: BLE001 - reported if it never clears
            value, last_error = None, error
        if value:
            return value
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise AssertionError(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(interval)


def run_tool(env, argv, check=True):
    """An X11 tool's output; its failure raises unless check is off."""
    result = subprocess.run(argv, env=env, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"{argv} failed: {result.stderr}")
    return result.stdout
