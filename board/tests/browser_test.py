#!/usr/bin/env python3
"""The board page in a real browser (headless chromium through chromedriver), played by clicks.

First against the real engine beside the server: the engine answers, a click on a taken cell is
refused on the page, a take-back removes both stones, a finished game shows its winner and line,
a proven win that the engine reports as one half reads as a win, under renju black's forbidden
points are marked, and the engine's own thinking is shown until "Move now". Then the board as a
study tool: stepping back three moves with the arrow keys (which step nothing while one types in
the paste field), the page saying so, and a new variation played there with the old line kept, a
point of the win-rate graph for each engine move, the game saved as SGF and opened again with both
lines, a malformed file, an empty paste and a partial .psq refused with the game left as it was
(after the question over an unsaved game), a long game's move list read whole and scrolled to its
current move without moving the page, a file's own board size kept by "New game", a .psq game from
the test data opened, and the analysis showing candidate moves until it is switched off. Then the
page 360 px wide: every column and control within the window. Then against the stand-in engine,
whose thinking output is known: the best move, the win rate and the best line are drawn while it
thinks, "Move now" ends the thinking, and a forbidden point is marked and refused.

  browser_test.py --server PATH --artifacts DIR [--screenshot FILE] [--study-screenshot FILE]
                  [--phone-screenshot FILE]

A failing step leaves a screenshot and the page's HTML in DIR. --screenshot saves a picture of a
game in progress, --study-screenshot one of a variation under analysis, --phone-screenshot one of
the page 360 px wide (for the README).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALL_HINT = "Debian: apt-get install chromium chromium-driver python3-selenium"


def stop(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def find_requirements():
    """The browser, its driver and selenium; a missing one fails the test with a clear message."""
    missing = []
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium (the selenium module for " + sys.executable + ")")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if chromium is None:
        missing.append("chromium")
    if driver is None:
        missing.append("chromedriver (chromium-driver)")
    if missing:
        stop("the browser test needs " + ", ".join(missing) + " (" + INSTALL_HINT + ")")
    return chromium, driver


class Server:
    """The board server as a person starts it; its address is the one it prints."""

    def __init__(self, program, scratch, extra_environment=None):
        environment = dict(os.environ)
        environment.pop("PORT", None)
        environment.update(extra_environment or {})
        self.process = subprocess.Popen(
            [program, "--learning-folder", os.path.join(scratch, "learning")],
            stdout=subprocess.PIPE, env=environment, text=True)
        line = self.process.stdout.readline()
        if "http://127.0.0.1:" not in line:
            self.close()
            stop("the server printed no address: " + repr(line))
        self.url = line[line.index("http://"):].split(" ")[0]

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Page:
    """The page in one browser tab, with the steps a person takes."""

    def __init__(self, driver, artifacts):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select, WebDriverWait
        self.By, self.Select, self.Wait = By, Select, WebDriverWait
        self.driver = driver
        self.artifacts = artifacts
        self.step = "start"

    def wait(self, what, condition, seconds=60):
        try:
            return self.Wait(self.driver, seconds, poll_frequency=0.05).until(
                lambda _: condition())
        except Exception:
            self.fail("timed out waiting for " + what)

    def fail(self, message):
        os.makedirs(self.artifacts, exist_ok=True)
        name = os.path.join(self.artifacts, "failure-" + self.step.replace(" ", "-"))
        self.driver.save_screenshot(name + ".png")
        with open(name + ".html", "w") as page:
            page.write(self.driver.page_source)
        stop("%s: %s (screenshot %s.png)" % (self.step, message, name))

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    def find(self, selector):
        return self.driver.find_elements(self.By.CSS_SELECTOR, selector)

    def text(self, element_id):
        return self.driver.find_element(self.By.ID, element_id).text

    def status(self):
        return self.driver.find_element(self.By.TAG_NAME, "body").get_attribute("data-status")

    def stones(self):
        return len(self.find(".cell .stone"))

    def cell(self, x, y):
        found = self.find('.cell[data-x="%d"][data-y="%d"]' % (x, y))
        self.check(found, "no cell %d,%d on the page" % (x, y))
        return found[0]

    def occupied(self, x, y):
        return bool(self.cell(x, y).find_elements(self.By.CSS_SELECTOR, ".stone"))

    def click(self, x, y):
        self.cell(x, y).click()

    def wait_for_my_turn(self):
        self.wait("the person's turn", lambda: self.status() == "your_turn")

    def new_game(self, size="15", rule="0", first="you", turn="300", position=""):
        for element_id, value in (("size", size), ("rule", rule), ("first", first),
                                  ("turn", turn)):
            self.Select(self.driver.find_element(self.By.ID, element_id)).select_by_value(value)
        field = self.driver.find_element(self.By.ID, "position")
        field.clear()
        field.send_keys(position)
        self.driver.execute_script("window.previousState = state")
        self.driver.find_element(self.By.ID, "new-game").click()
        self.wait("the new game", lambda: self.driver.execute_script(
            "return state !== window.previousState && state.rule === %s && state.size === %s"
            % (rule, size)))

    def texts(self, selector, attribute="textContent"):
        """The text of every match, read at once: the page redraws its lists as it polls."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map((e) => e.getAttribute("
            "arguments[1]) ?? e[arguments[1]])", selector, attribute)

    def click_first(self, selector):
        from selenium.common.exceptions import StaleElementReferenceException
        for _ in range(20):
            try:
                self.find(selector)[0].click()
                return
            except StaleElementReferenceException:
                time.sleep(0.05)
        self.fail("no lasting element " + selector + " to click")

    def state(self, expression):
        return self.driver.execute_script("return state." + expression)

    def alert(self):
        """The page's question, if it asks one."""
        from selenium.common.exceptions import NoAlertPresentException
        try:
            return self.driver.switch_to.alert
        except NoAlertPresentException:
            return None

    def press(self, key, times=1):
        from selenium.webdriver.common.action_chains import ActionChains
        # Keys typed into a field or a menu are the field's.
        self.driver.execute_script("document.activeElement.blur()")
        for _ in range(times):
            shown = self.state("shown")
            ActionChains(self.driver).send_keys(key).perform()
            self.wait("a step from move %d" % shown, lambda: self.state("shown") != shown)

    def play_and_wait(self, x, y):
        count = self.stones()
        self.click(x, y)
        self.wait("the engine's answer to %d,%d" % (x, y),
                  lambda: self.stones() >= count + 2 and self.status() != "thinking")


# A game of 120 moves without a five: pairs of cells across each row, the pairs shifted from row
# to row.
LONG_GAME_MOVES = 120


def long_game_sgf():
    black, white = [], []
    for y in range(8):
        for x in range(15):
            (black if (x // 2 + y) % 2 == 0 else white).append((x, y))
    moves = [cell for pair in zip(black, white) for cell in pair][:LONG_GAME_MOVES]
    return "(;GM[4]SZ[15]" + "".join(";%s[%s%s]" % ("BW"[i % 2], chr(97 + x), chr(97 + y))
                                     for i, (x, y) in enumerate(moves)) + ")"


def check_move_list(page, shown):
    """The move list as a person reads it: every entry whole, none over another, its number its
    own and shown, the list scrolling down (not sideways) to the current move."""
    layout = page.driver.execute_script("""
        const list = document.getElementById("move-list");
        const box = list.getBoundingClientRect();
        const items = [...list.children].map((item) => {
          const r = item.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                   number: getComputedStyle(item, "::before").content,
                   current: item.classList.contains("current"), move: item.dataset.move,
                   wide: item.scrollWidth > item.clientWidth };
        });
        const top = box.top + list.clientTop;
        return { items, sideways: list.scrollWidth > list.clientWidth, top,
                 bottom: top + list.clientHeight };
    """)
    items = layout["items"]
    page.check(not layout["sideways"], "the list scrolls sideways")
    unnumbered = [item["move"] for item in items if item["number"] != '"%s."' % item["move"]]
    page.check(not unnumbered, "entries without their numbers: %s" % unnumbered[:3])
    page.check(not any(item["wide"] for item in items), "an entry cut short")
    rows = sorted(items, key=lambda item: (round(item["top"]), item["left"]))
    for a, b in zip(rows, rows[1:]):
        overlap = a["left"] < b["right"] and b["left"] < a["right"] and \
            a["top"] < b["bottom"] - 1 and b["top"] < a["bottom"] - 1
        page.check(not overlap, "move %s lies over move %s" % (a["move"], b["move"]))
    current = [item for item in items if item["current"]]
    if shown == 0:
        page.check(not current, "no move is current on the empty board")
        return
    page.check(len(current) == 1 and current[0]["move"] == str(shown),
               "move %d is the current one: %s" % (shown, current))
    page.check(layout["top"] - 1 <= current[0]["top"] and
               current[0]["bottom"] <= layout["bottom"] + 1,
               "the current move is scrolled into the list's view")


def free_cell_near(page, x, y):
    for dx, dy in ((0, 0), (-1, -1), (1, -1), (-1, 1), (1, 1), (0, 2), (2, 0), (-2, 0), (0, -2)):
        if not page.occupied(x + dx, y + dy):
            return x + dx, y + dy
    page.fail("no free cell near %d,%d" % (x, y))


def real_engine_steps(page, screenshot):
    page.step = "first moves"
    page.wait_for_my_turn()
    page.new_game(turn="300")
    page.wait_for_my_turn()
    page.play_and_wait(7, 7)
    page.check(page.stones() == 2, "one stone each after the first move")
    last = page.find(".cell.last .stone.white")
    page.check(len(last) == 1, "the engine's move is marked")
    x, y = free_cell_near(page, 6, 6)
    page.play_and_wait(x, y)
    page.check(page.stones() == 4, "two stones each")

    page.step = "taken cell"
    count = page.stones()
    page.click(7, 7)
    page.wait("the refusal on the page", lambda: "taken" in page.text("message"))
    page.check(page.text("message") == "h8 (7,7) is taken",
               "the point named as players write it: " + page.text("message"))
    page.check(page.stones() == count, "a refused click changes nothing")

    page.step = "take back"
    page.driver.find_element(page.By.ID, "takeback").click()
    page.wait("two stones fewer", lambda: page.stones() == count - 2)
    page.check(page.text("message") == "", "the error message goes with the next good action")
    page.check(len(page.find(".cell.last .stone.white")) == 1, "the engine's earlier move marked")

    page.step = "a finished game"
    # Black (the person) has an open four on row 7; the engine can block one end only.
    page.new_game(position="3,7 0,0 4,7 0,2 5,7 0,4 6,7")
    page.wait_for_my_turn()
    win_x = 7 if page.occupied(2, 7) else 2
    page.click(win_x, 7)
    page.wait("the result", lambda: page.status() == "over")
    page.check("You win" in page.text("status"), "the winner is shown: " + page.text("status"))
    page.check(len(page.find(".cell.win .stone.black")) == 5, "the five stones are marked")
    page.check(len(page.find("#win-line line")) == 1, "the winning line is drawn")

    page.step = "a proven win"
    # White, the engine, makes an open four of its three: a win it finds without a search and
    # reports as one half. The referee sees it, and so does the page.
    page.new_game(rule="1", position="0,0 7,7 0,2 8,7 0,4 9,7 14,14")
    page.wait("the engine's four", lambda: page.status() == "your_turn" and
              page.state("moves.length") == 8)
    page.check(page.text("winrate") == "a win for white (proven)",
               "the win rate reads as a win: " + page.text("winrate"))
    page.check(page.text("proven").startswith("White wins"), "the result: " + page.text("proven"))
    page.check(page.state("winrates[7]") == 0, "black's chance on the graph: %s" %
               page.state("winrates[7]"))
    point = page.driver.execute_script("""
        const point = document.querySelector('#graph .point[data-move="8"]');
        const bottom = [...document.querySelectorAll('#graph text')].find((t) => t.textContent === '0 %');
        return point && bottom ? [Number(point.getAttribute('cy')), Number(bottom.getAttribute('y')) - 3] : null""")
    page.check(point is not None and abs(point[0] - point[1]) < 1,
               "the graph's point stands on its 0 %% line: %s" % point)

    page.step = "renju forbidden points"
    # Two overline points for black (4,2 and 4,12); the engine, white, can take only one.
    page.new_game(rule="4", position="1,2 14,0 2,2 14,2 3,2 14,4 5,2 14,6 6,2 14,8 "
                                     "1,12 14,10 2,12 14,12 3,12 14,14 5,12 12,14 6,12")
    page.wait_for_my_turn()
    page.wait("the forbidden marks", lambda: [c for c in ((4, 2), (4, 12)) if page.cell(
        *c).find_elements(page.By.CSS_SELECTOR, ".mark.forbid")])

    page.step = "the engine's own thinking"
    # A 30 s turn in a position the engine searches (not in its book, which holds freestyle
    # games): its thinking lines show the best move, win rate and line long before the 30 s,
    # and "Move now" makes it answer at once.
    page.new_game(rule="1", turn="30000", position="7,7 8,8 7,8")
    page.wait("the engine's best move while it thinks",
              lambda: page.status() == "thinking" and page.text("best") != "" and
              "%" in page.text("winrate") and page.find(".ghost"))
    best = page.text("best")
    page.check(re.fullmatch("[a-o][0-9]+", best) is not None, "the best move is a cell: " + best)
    if screenshot:
        # Let the line settle for a moment: the picture shows the engine mid-thought.
        time.sleep(3)
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(page.driver).move_to_element(
            page.driver.find_element(page.By.TAG_NAME, "h1")).perform()
        page.driver.save_screenshot(screenshot)
    started = time.monotonic()
    page.driver.find_element(page.By.ID, "stop").click()
    page.wait("the engine's move", lambda: page.status() == "your_turn", seconds=10)
    page.check(time.monotonic() - started < 8, "the engine answered when asked, not after 30 s")
    page.check(page.stones() == 4, "the engine's fourth stone")
    page.check(not page.find(".ghost"), "the line is drawn only while it thinks")


def study_steps(page, downloads, screenshot):
    from selenium.webdriver.common.keys import Keys
    page.step = "coordinates"
    page.new_game(turn="300")
    page.wait_for_my_turn()
    page.check(page.cell(7, 7).get_attribute("title") == "h8 (7,7)",
               "a cell shows its name and x,y: " + page.cell(7, 7).get_attribute("title"))
    page.play_and_wait(7, 7)
    page.check(page.texts("#move-list li")[0] == "h8" and
               "7,7" in page.texts("#move-list li", "title")[0],
               "the move list names h8 with 7,7 on hover")
    for target in ((6, 6), (8, 6)):
        page.play_and_wait(*free_cell_near(page, *target))
    page.check(page.stones() == 6, "three moves each")

    page.step = "three steps back and play on"
    # Arrow keys typed into the paste field move its cursor, not the game.
    field = page.driver.find_element(page.By.ID, "game-text")
    field.send_keys("(;GM[4]", Keys.ARROW_LEFT, Keys.ARROW_LEFT, Keys.HOME, Keys.ARROW_RIGHT)
    time.sleep(0.5)
    page.check(page.state("shown") == 6, "typing stepped to move %d" % page.state("shown"))
    field.clear()
    page.press(Keys.ARROW_LEFT, 3)
    page.check(page.stones() == 3 and page.state("moves.length") == 6,
               "three stones shown, the game kept")
    page.check(len(page.find("#move-list li.after")) == 3, "the moves after are marked")
    page.press(Keys.ARROW_RIGHT)
    page.check(page.stones() == 4, "one step forward")
    page.press(Keys.ARROW_LEFT)
    page.check("A move here starts a new variation" in page.text("status") and
               page.text("move-counter") == "Move 3 of 6",
               "looking back says so: " + page.text("status"))
    page.check(not page.driver.find_element(page.By.ID, "takeback").is_enabled(),
               "no take-back while looking back")
    main_line = page.state("moves")
    x, y = free_cell_near(page, 9, 9)
    page.click(x, y)
    page.wait("the engine's answer in the new variation",
              lambda: page.state("moves.length") == 5 and page.status() == "your_turn")
    page.check(page.state("moves[3]").__eq__([x, y, 2, "you"]),
               "the person's move for white: %s" % page.state("moves[3]"))
    page.check(page.state("moves[4][3]") == "engine" and page.stones() == 5,
               "the engine answers as black")
    page.check(page.text("message").startswith("A new variation from move 4"),
               "the page says what the click did: " + page.text("message"))
    page.check(page.text("variation-text").startswith("A variation from move 4"),
               "the move list shows the variation: " + page.text("variation-text"))
    page.check(len(page.find("#move-list li.variation")) == 2, "the variation's moves set apart")
    variation = page.state("moves")

    page.step = "win-rate graph"
    engine_moves = page.driver.execute_script(
        "return state.moves.filter((m) => m[3] === 'engine').length")
    points = page.find("#graph .point")
    page.check(len(points) == engine_moves >= 2, "a point for each engine move: %d points, %d "
               "engine moves" % (len(points), engine_moves))
    page.check(len(page.find("#graph .point.current")) == 1, "the current move is marked")
    page.click_first("#graph .point")
    page.wait("the move of the first point", lambda: page.state("shown") == 2)
    page.check(len(page.find("#graph line.current")) == 1, "the current move's line")

    page.step = "numbers on the stones"
    page.driver.find_element(page.By.ID, "numbers").click()
    numbers = sorted(page.texts(".stone.numbered"))
    page.check(numbers == ["1", "2"], "the stones carry their numbers: %s" % numbers)
    page.driver.find_element(page.By.ID, "numbers").click()

    page.step = "save and open SGF with both lines"
    page.press(Keys.END)
    saved = page.state("stones")
    page.driver.find_element(page.By.ID, "save-sgf").click()
    page.wait("the saved file", lambda: [f for f in os.listdir(downloads) if f.endswith(".sgf")])
    path = os.path.join(downloads, [f for f in os.listdir(downloads) if f.endswith(".sgf")][0])
    page.wait("the whole file", lambda: open(path).read().endswith(")\n"))
    page.check("GM[4]" in open(path).read() and "(;W[" in open(path).read(),
               "an SGF game with its variation: " + open(path).read())
    page.new_game(turn="300")
    page.wait_for_my_turn()
    page.driver.find_element(page.By.ID, "open-file").send_keys(path)
    page.wait("the opened game", lambda: page.state("moves.length") == len(main_line))
    same = lambda a, b: [m[:3] for m in a] == [m[:3] for m in b]
    page.check(same(page.state("moves"), main_line), "the main line after the round trip")
    page.check(page.status() == "your_turn", "the game goes on with the person's move")
    page.press(Keys.ARROW_LEFT, 3)
    page.click_first("#next-moves button")
    page.wait("the variation entered", lambda: page.state("variation") is not None)
    page.check(same(page.state("moves"), variation), "the variation after the round trip")
    page.press(Keys.END)
    page.check(page.state("stones") == saved, "the same stones as saved")
    page.driver.find_element(page.By.ID, "leave").click()
    page.wait("the main line again", lambda: page.state("variation") is None)
    page.check(same(page.state("moves"), main_line) and page.state("shown") == 3,
               "Leave goes back to the main line where the variation left it")

    page.step = "a malformed file"
    field = page.driver.find_element(page.By.ID, "game-text")
    field.send_keys("(;GM[4]SZ[15];B[hh];W[hh])")
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the refusal", lambda: "played twice" in page.text("file-message"))
    page.check(page.text("file-message") == "SGF, line 1: move 2 h8 (7,7) is played twice",
               "the message names the move: " + page.text("file-message"))
    shown = page.state("stones")
    page.check(len(shown) == 3, "a refused file leaves the board as it was")
    field.clear()
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the refusal of nothing", lambda: "no game to open" in page.text("file-message"))
    page.check(page.state("stones") == shown, "nothing opened leaves the board as it was")

    page.step = "a refused partial .psq"
    # A move made, so that the board has an unsaved game: opening asks first.
    page.press(Keys.END)
    page.play_and_wait(*free_cell_near(page, 3, 3))
    before = page.state("moves")
    partial = "Piskvorky 15x15, 11:11, 0\n8,8,0\nabc\n9,9,0\n"
    page.driver.execute_script("arguments[0].value = arguments[1]", field, partial)
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the question", lambda: page.alert() is not None)
    page.alert().dismiss()
    page.wait("the answer to no", lambda: "Not opened" in page.text("file-message"))
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the question", lambda: page.alert() is not None)
    page.alert().accept()
    page.wait("the refusal", lambda: "abc" in page.text("file-message") or
              "9,9,0" in page.text("file-message"))
    page.check(page.text("file-message") ==
               '.psq, line 4 "9,9,0" comes after the moves ended at line 3',
               "the line named with its number and text: " + page.text("file-message"))
    page.check(page.state("moves") == before, "the game is as it was")
    page.check(page.text("message") == "", "the message stands by the file controls alone")
    field.clear()

    page.step = "a long game in the move list"
    page.driver.execute_script("arguments[0].value = arguments[1]", field, long_game_sgf())
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the question over the unsaved game", lambda: page.alert() is not None)
    page.alert().accept()
    page.wait("the long game", lambda: page.state("moves.length") == LONG_GAME_MOVES)
    page.driver.execute_script("window.scrollTo(0, 0)")
    check_move_list(page, LONG_GAME_MOVES)
    page.press(Keys.ARROW_LEFT, 2)
    check_move_list(page, LONG_GAME_MOVES - 2)
    page.press(Keys.HOME)
    check_move_list(page, 0)
    page.press(Keys.ARROW_RIGHT)
    check_move_list(page, 1)
    page.check(page.driver.execute_script("return window.scrollY") == 0,
               "stepping moves the list, not the page")
    field.clear()

    page.step = "a file's own size"
    page.driver.execute_script("arguments[0].value = arguments[1]", field,
                               "(;GM[4]SZ[10];B[ee];W[ff])")
    page.driver.find_element(page.By.ID, "open-text").click()
    page.wait("the 10x10 game", lambda: page.state("size") == 10 and page.stones() == 2)
    page.check(page.text("message") == "", "no error: " + page.text("message"))
    page.driver.find_element(page.By.ID, "new-game").click()
    page.wait("a new 10x10 game", lambda: page.state("stones.length") == 0)
    page.check(page.state("size") == 10 and page.text("message") == "",
               "New game keeps the board's size: %s %s" % (page.state("size"),
                                                           page.text("message")))
    field.clear()

    page.step = "a .psq from the test data"
    page.driver.find_element(page.By.ID, "open-file").send_keys(
        os.path.join(HERE, "data", "won-by-black-15x15.psq"))
    page.wait("the opened game", lambda: page.stones() == 17)
    page.check(page.status() == "over" and "Black wins" in page.text("status"),
               "the finished game: " + page.text("status"))
    page.check(page.text("message") == "", "no error")

    page.step = "analysis"
    # Under exact five the engine searches: its book holds freestyle games, as this one is.
    page.Select(page.driver.find_element(page.By.ID, "rule")).select_by_value("1")
    page.driver.find_element(page.By.ID, "open-file").send_keys(
        os.path.join(HERE, "data", "won-by-black-15x15.psq"))
    page.wait("the game under exact five", lambda: page.state("rule") == 1)
    page.press(Keys.ARROW_LEFT, 13)
    page.driver.find_element(page.By.ID, "analyse").click()
    for move in (4, 3):
        page.wait("two candidate moves on the board and in the panel at move %d" % move,
                  lambda: page.state("analysis.move") == move and
                  len(page.find(".mark.candidate")) >= 2 and
                  len(page.find("#candidates tbody tr")) >= 2)
        rate = page.texts("#candidates tbody tr td")[2]
        page.check(rate.endswith("%"), "a candidate's win rate: " + rate)
        if move == 4:
            # A step while it analyses: the analysis follows the position shown.
            page.press(Keys.ARROW_LEFT)
    if screenshot:
        # A few moves analysed for a while each leave their points on the graph.
        page.driver.set_window_size(1200, 1240)
        page.driver.find_element(page.By.ID, "numbers").click()
        for key in (Keys.ARROW_RIGHT, Keys.ARROW_RIGHT):
            page.press(key)
            time.sleep(3)
        # A variation from here, analysed, then the move where it leaves the game's line.
        page.click(*free_cell_near(page, 2, 2))
        page.wait("the variation", lambda: page.state("variation") is not None)
        time.sleep(3)
        page.press(Keys.ARROW_LEFT)
        time.sleep(3)
        page.driver.execute_script("window.scrollTo(0, 0)")
        page.driver.save_screenshot(screenshot)
        page.driver.find_element(page.By.ID, "numbers").click()
        page.driver.set_window_size(1200, 900)
        page.press(Keys.ARROW_LEFT)
    page.check(page.state("analysis.running"), "the engine still analyses")
    page.driver.find_element(page.By.ID, "analyse").click()
    page.wait("the analysis to stop", lambda: page.driver.execute_script(
        "return document.body.dataset.analysis") == "off" and not page.find(".mark.candidate"))
    page.wait("the engine to be idle", lambda: not page.state("awaiting_engine"))
    page.check(not page.state("analysis.running"), "no analysis runs")


def check_fits(page, size):
    """At the window's width the page does not scroll sideways, every column of the board shows
    whole, and every control lies within the window."""
    layout = page.driver.execute_script("""
        const width = document.documentElement.clientWidth;
        const box = (e) => { const r = e.getBoundingClientRect();
                             return { left: r.left, right: r.right, width: r.width }; };
        const visible = (e) => e.offsetParent !== null && !e.closest('[hidden]');
        return { width, scroll: document.documentElement.scrollWidth,
                 board: box(document.getElementById('board')),
                 area: box(document.getElementById('board-area')),
                 columns: [...document.querySelectorAll('#board .label.column')].map(box),
                 cells: document.querySelectorAll('#board .cell').length,
                 controls: [...document.querySelectorAll('button, select, input, textarea')]
                   .filter(visible).map((e) => Object.assign(box(e), { id: e.id || e.textContent })) };
    """)
    width = layout["width"]
    page.check(layout["scroll"] <= width, "the page scrolls sideways: %d px in %d" %
               (layout["scroll"], width))
    page.check(layout["cells"] == size * size, "%d cells" % layout["cells"])
    page.check(len(layout["columns"]) == size, "%d column letters" % len(layout["columns"]))
    cut = [i for i, c in enumerate(layout["columns"]) if c["left"] < 0 or c["right"] > width]
    page.check(not cut, "columns %s lie outside the %d px window" % (cut, width))
    board = layout["board"]
    page.check(0 <= layout["area"]["left"] and layout["area"]["right"] <= width and
               board["width"] >= size * 12, "the board is %.0f px wide, from %.0f to %.0f in %d"
               % (board["width"], board["left"], board["right"], width))
    outside = [c["id"] for c in layout["controls"] if c["left"] < 0 or c["right"] > width + 0.5]
    page.check(not outside, "controls outside the window: %s" % outside)
    return board["width"]


def phone_steps(page, screenshot):
    page.step = "phone size"
    page.driver.set_window_size(360, 800)
    page.wait("the narrow window", lambda: page.driver.execute_script(
        "return document.documentElement.clientWidth") <= 360)
    page.new_game(turn="300")
    page.wait_for_my_turn()
    narrow = check_fits(page, 15)
    # The last column takes a move like any other.
    page.play_and_wait(14, 7)
    page.check(page.occupied(14, 7), "a stone on o8")
    page.click(14, 7)
    page.wait("the refusal", lambda: "taken" in page.text("message"))
    gap = page.driver.execute_script(
        "return document.getElementById('message').getBoundingClientRect().top - "
        "document.getElementById('board-area').getBoundingClientRect().bottom")
    page.check(0 <= gap < 120, "the message stands under the board: %.0f px below it" % gap)
    check_fits(page, 15)
    # The picture of what was checked stays with the test's artifacts.
    page.driver.execute_script("window.scrollTo(0, 0)")
    os.makedirs(page.artifacts, exist_ok=True)
    page.driver.save_screenshot(os.path.join(page.artifacts, "phone-360.png"))
    if screenshot:
        page.driver.save_screenshot(screenshot)
    page.new_game(size="20", turn="300")
    check_fits(page, 20)
    page.driver.set_window_size(1200, 900)
    page.wait("the wide window", lambda: page.driver.execute_script(
        "return document.getElementById('board').getBoundingClientRect().width") > narrow)


def stand_in_engine_steps(page):
    page.step = "thinking shown"
    page.wait_for_my_turn()
    page.new_game(turn="1000")
    page.wait_for_my_turn()
    page.click(7, 7)
    page.wait("the best line drawn", lambda: len(page.find(".ghost")) == 3)
    page.check(page.text("winrate") == "62.5 % for white", "win rate: " + page.text("winrate"))
    page.check(page.text("best") == "a15", "best move: " + page.text("best"))
    page.check(page.text("bestline") == "a15 o1 n2", "best line: " + page.text("bestline"))
    numbers = page.driver.execute_script(
        "return [...document.querySelectorAll('.ghost')].map((g) => g.textContent)")
    page.check(sorted(numbers) == ["1", "2", "3"], "the line is numbered: %s" % numbers)
    page.check(len(page.cell(0, 0).find_elements(page.By.CSS_SELECTOR, ".ghost")) == 1,
               "the line starts at the best move")

    page.step = "move now"
    started = time.monotonic()
    page.driver.find_element(page.By.ID, "stop").click()
    page.wait("the engine's move", lambda: page.status() == "your_turn", seconds=10)
    page.check(time.monotonic() - started < 8, "the stand-in thinks 20 s unless stopped")
    page.check(page.occupied(0, 0), "the engine played its best move")
    page.check(not page.find(".ghost"), "the line is drawn only while it thinks")

    page.step = "forbidden point refused"
    # 7,7 would make two open threes for black, the person; the stand-in, white, moves first
    # and knows nothing of forbidden points.
    page.new_game(rule="4", position="5,7 14,14 6,7 14,12 7,5 12,14 7,6")
    page.wait("the stand-in thinking", lambda: page.status() == "thinking")
    page.driver.find_element(page.By.ID, "stop").click()
    page.wait_for_my_turn()
    page.wait("the forbidden mark", lambda: page.cell(7, 7).find_elements(
        page.By.CSS_SELECTOR, ".mark.forbid"))
    page.click(7, 7)
    page.wait("the refusal", lambda: "forbidden" in page.text("message"))
    page.check(not page.occupied(7, 7), "no stone on a forbidden point")


def run(server_program, artifacts, screenshot, study_screenshot, phone_screenshot):
    chromium, driver_program = find_requirements()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    scratch = tempfile.mkdtemp(prefix="lorvix-board-browser-")
    servers = []
    driver = None
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + os.path.join(scratch, "profile"),
                         "--window-size=1200,900"):
            options.add_argument(argument)
        downloads = os.path.join(scratch, "downloads")
        os.makedirs(downloads)
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
        driver = webdriver.Chrome(service=Service(executable_path=driver_program),
                                  options=options)
        page = Page(driver, artifacts)

        servers.append(Server(server_program, scratch))
        driver.get(servers[-1].url)
        real_engine_steps(page, screenshot)
        study_steps(page, downloads, study_screenshot)
        phone_steps(page, phone_screenshot)
        servers.pop().close()

        # The same server program beside the stand-in engine.
        beside = os.path.join(scratch, "stand-in")
        os.makedirs(beside)
        shutil.copy(server_program, os.path.join(beside, "lorvix-board"))
        shutil.copy(os.path.join(HERE, "fake_engine.py"), os.path.join(beside, "pbrain-lorvix"))
        servers.append(Server(os.path.join(beside, "lorvix-board"), scratch,
                              {"FAKE_THINK_MS": "20000"}))
        driver.get(servers[-1].url)
        stand_in_engine_steps(page)
        print("browser test passed")
    finally:
        if driver is not None:
            driver.quit()
        for server in servers:
            server.close()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, help="the lorvix-board program")
    parser.add_argument("--artifacts", required=True, help="folder for failure screenshots")
    parser.add_argument("--screenshot", help="save a picture of a game in progress here")
    parser.add_argument("--study-screenshot", help="save a picture of a game under analysis here")
    parser.add_argument("--phone-screenshot", help="save a picture of the page 360 px wide here")
    arguments = parser.parse_args()
    run(os.path.abspath(arguments.server), arguments.artifacts, arguments.screenshot,
        arguments.study_screenshot, arguments.phone_screenshot)


main()
