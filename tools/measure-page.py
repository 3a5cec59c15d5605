#!/usr/bin/python3
"""Measures the web page in Debian's headless Chromium, playing into a PulseAudio of its own:
the site's sizes (as served, and gzipped), the time to the first picture, key to sound for a key
every 2 s, underruns, and the page's CPU while idle.

  tools/measure-page.py [PULSE_LATENCY_MSEC]     (tools/build-web.sh first)

PULSE_LATENCY_MSEC is what the sound server's clients buffer (default: the server's own choice).
"""

import gzip
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402

SITE = os.path.join(ROOT, "build-web", "site")
KEYS = "abcdefghij"


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def browser_processes(driver):
    """Chromium's processes: every descendant of chromedriver."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    parents[int(entry)] = int(file.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    pids, frontier = [], [driver.service.process.pid]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, ppid in parents.items() if ppid == parent]
        pids += children
        frontier += children
    return pids


def main():
    latency = int(sys.argv[1]) if len(sys.argv) > 1 else None
    print("site, bytes as served / gzipped:")
    for name in sorted(os.listdir(SITE)):
        with open(os.path.join(SITE, name), "rb") as file:
            data = file.read()
        print(f"  {name:20} {len(data):8} {len(gzip.compress(data, 9)):8}")
    scratch = browser.scratch_directory()
    try:
        with browser.served(SITE) as address, browser.sound_server(scratch, latency) as environment, \
                browser.chromium(environment) as driver:
            driver.get(f"{address}index.html")
            browser.wait_for(driver, "return window.facetalk && window.facetalk.status().firstPictureMs !== null"
                             " && document.getElementById('notice').textContent.startsWith('Press a key');", 30)
            print(f"first picture: {driver.execute_script('return window.facetalk.status().firstPictureMs'):.0f} ms"
                  " after the script started")
            time.sleep(2)
            processes = browser_processes(driver)
            before = cpu_seconds(processes)
            time.sleep(10)
            idle = (cpu_seconds(processes) - before) / 10
            print(f"idle: {100 * idle:.1f} % of one core (all of Chromium's processes, 10 s)")
            started = time.monotonic()
            for index, key in enumerate(KEYS):
                time.sleep(max(0.0, started + 2.0 * index - time.monotonic()))
                ActionChains(driver).send_keys(key).perform()
            time.sleep(2)
            status = driver.execute_script("return window.facetalk.status();")
            figures = status["keyToSoundMs"]
            print(f"key to sound, ms ({len(figures)} of {len(KEYS)} keys): " + ", ".join(f"{x:.1f}" for x in figures))
            if figures:
                print(f"  median {statistics.median(figures):.1f}, largest {max(figures):.1f}")
            print(f"underruns: {status['underruns']}")
            base_ms, output_ms = driver.execute_script(
                "const c = live.audioContext; return [c.baseLatency * 1000, (c.outputLatency || 0) * 1000];")
            print(f"baseLatency {base_ms:.1f} ms, outputLatency {output_ms:.1f} ms")
            if figures:
                shares = [x - base_ms - output_ms for x in figures]
                print(f"the page's own share, ms: median {statistics.median(shares):.1f}, largest {max(shares):.1f}")
    finally:
        browser.remove(scratch)


if __name__ == "__main__":
    main()
