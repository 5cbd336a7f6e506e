#!/usr/bin/python3
"""The store inspector's page in a real headless chromium, against a running
`strivora run --inspect` session: it lists a seeded store's keys, filters,
edits and deletes through the store, shows what the session writes without a
reload, and shows hostile keys and values as text with nothing run.

Usage: inspector_browser_test.py STRIVORA [--screenshot PNG]
"""
import json
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HOSTILE = {
    '<img src=x onerror="window.__pwned=1">': 'key with markup',
    'img-value': '<img src=x onerror="window.__pwned=2">',
    'script-value': '</script><script>window.__pwned=3</script>',
}
SEED = {
    'profile': json.dumps({'name': 'Ada', 'tags': ['admin', 'beta'], 'visits': 42}),
    'session': 'plain text, not JSON',
    'settings.theme': '"dark"',
    'cache.feed': json.dumps({'items': ['item %d' % i for i in range(120)]}),
    **HOSTILE,
}


class Session:
    """A `strivora run --inspect` session, fed bridge requests one by one."""

    def __init__(self, strivora, container):
        self.process = subprocess.Popen(
            [strivora, 'run', '--container', container, '--inspect'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.next_id = 1
        self.address = None
        for line in self.process.stderr:
            if line.startswith('Inspector: '):
                self.address = line[len('Inspector: '):].strip()
                break
        assert self.address and self.address.startswith('http://127.0.0.1:'), self.address

    def call(self, method, *args):
        request = {'id': self.next_id, 'module': 'KeyValueStore', 'method': method,
                   'args': list(args)}
        self.next_id += 1
        self.process.stdin.write(json.dumps(request) + '\n')
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        assert answer['id'] == request['id'], answer
        return answer['answer']

    def read(self, key):
        return self.call('read', [key])[1][0][1]

    def finish(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=30)
        assert status == 0, 'strivora run exited with %d' % status


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--user-data-dir=' + profile, '--window-size=1280,800'):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


# The list is redrawn whenever the store changes, so rows are looked up and
# read in one step, in the page.
def listed_keys(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#keys td.key'), td => td.textContent)")


def row_script(driver, key, script):
    return driver.execute_script(
        "const tr = Array.from(document.querySelectorAll('#keys tr'))"
        "  .find(tr => tr.dataset.key === arguments[0]);"
        "if (!tr) throw new Error('no row for ' + arguments[0]);" + script, key)


def click_row(driver, key):
    row_script(driver, key, 'tr.click();')


def main():
    strivora = sys.argv[1]
    screenshot = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == '--screenshot' else None
    with tempfile.TemporaryDirectory() as container, tempfile.TemporaryDirectory() as profile:
        session = Session(strivora, container)
        try:
            assert session.call('write', [[k, v] for k, v in SEED.items()]) == [None]
            driver = browser(profile)
            wait = WebDriverWait(driver, 10, ignored_exceptions=[StaleElementReferenceException])
            try:
                driver.get(session.address)
                wait.until(lambda d: len(listed_keys(d)) == len(SEED))
                assert sorted(listed_keys(driver)) == sorted(SEED), listed_keys(driver)
                where = row_script(driver, 'cache.feed', 'return tr.cells[2].textContent;')
                assert where == 'value file', where
                driver.execute_script('window.__sameDocument = true')

                # Hostile keys and values are shown as the characters they are.
                click_row(driver, 'img-value')
                wait.until(lambda d: d.find_element(By.ID, 'view').text == SEED['img-value'])
                click_row(driver, 'script-value')
                wait.until(lambda d: d.find_element(By.ID, 'view').text == SEED['script-value'])
                assert driver.find_elements(By.CSS_SELECTOR, '#keys img, #view img, #keys b') == []

                # The filter.
                driver.find_element(By.ID, 'filter').send_keys('sett')
                wait.until(lambda d: listed_keys(d) == ['settings.theme'])
                driver.find_element(By.ID, 'filter').clear()
                driver.execute_script(
                    "document.getElementById('filter').dispatchEvent(new Event('input'))")
                wait.until(lambda d: len(listed_keys(d)) == len(SEED))

                # A JSON value pretty-printed.
                click_row(driver, 'profile')
                wait.until(lambda d: '"name": "Ada"' in d.find_element(By.ID, 'view').text)

                # Edit and save: the store holds the new value.
                click_row(driver, 'session')
                editor = driver.find_element(By.ID, 'edit-value')
                wait.until(lambda d: editor.get_attribute('value') == SEED['session'])
                editor.clear()
                editor.send_keys('{"edited": true}')
                driver.find_element(By.ID, 'save').click()
                wait.until(lambda d: '"edited": true' in d.find_element(By.ID, 'view').text)
                assert session.read('session') == '{"edited": true}'

                # Delete: the store no longer has the key.
                click_row(driver, 'settings.theme')
                wait.until(lambda d: d.find_element(By.ID, 'view').text == '"dark"')
                driver.find_element(By.ID, 'delete').click()
                wait.until(lambda d: 'settings.theme' not in listed_keys(d))
                assert session.read('settings.theme') is None

                # What the session writes shows up, and a selected value follows it,
                # without a reload.
                click_row(driver, 'profile')
                wait.until(lambda d: '"name": "Ada"' in d.find_element(By.ID, 'view').text)
                assert session.call('write', [['live.new', 'written by the app'],
                                              ['profile', '{"name":"Grace"}']]) == [None]
                wait.until(lambda d: 'live.new' in listed_keys(d))
                wait.until(lambda d: '"name": "Grace"' in d.find_element(By.ID, 'view').text)
                assert row_script(driver, 'profile', 'return tr.className;') == 'selected'
                assert driver.execute_script('return window.__sameDocument') is True

                if screenshot:
                    click_row(driver, 'cache.feed')
                    wait.until(lambda d: '"items"' in d.find_element(By.ID, 'view').text)
                    driver.save_screenshot(screenshot)

                # Nothing any hostile text carried has run.
                assert driver.execute_script('return window.__pwned') is None
                assert [k for k in HOSTILE if k in listed_keys(driver)] == list(HOSTILE)
            finally:
                driver.quit()
        finally:
            session.finish()
    print('inspector browser test: passed')


if __name__ == '__main__':
    main()
