#!/usr/bin/python3
"""The store inspector's page in a real headless chromium, against a running
`strivora run --inspect` session: it takes its token from the address's
fragment and out of the address bar, lists a seeded store's keys, filters,
edits and deletes through the store, shows what the session writes without a
reload, shows hostile keys and values as text with nothing run, and shows
and switches the device's conditions in order with the bridge's requests (a
`strivora store serve` page has no switches); a page of another local
server, opened after it in the same browser, learns nothing that opens the
store.

Usage: inspector_browser_test.py STRIVORA [--screenshot PNG]
"""
import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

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
        self.origin, _, fragment = self.address.partition('/#token=')
        self.token = fragment
        assert len(self.token) == 64, self.address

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

    def device(self, change):
        request = {'id': self.next_id, 'device': change}
        self.next_id += 1
        self.process.stdin.write(json.dumps(request) + '\n')
        self.process.stdin.flush()
        assert json.loads(self.process.stdout.readline()) == {'id': request['id'], 'answer': []}

    def finish(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=30)
        assert status == 0, 'strivora run exited with %d' % status


# What another web server on this machine sees, and what its page can find,
# when the same browser opens it after the inspector: every request it gets,
# headers and body, and the page's report of the cookies, storage and
# inspector answers it could reach.
SNOOPER_PAGE = """<!doctype html><title>snooper</title><script>
(async () => {
  const inspector = '%s';
  const found = { cookie: document.cookie, session: JSON.stringify({ ...sessionStorage }),
                  local: JSON.stringify({ ...localStorage }), referrer: document.referrer };
  for (const path of ['/api/keys', '/api/export', '/']) {
    try {
      const answer = await fetch(inspector + path, { credentials: 'include' });
      found[path] = answer.status + ' ' + await answer.text();
    } catch (e) {
      found[path] = 'refused: ' + e;
    }
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(found) });
  document.title = 'reported';
})();
</script>"""


class Snooper(http.server.ThreadingHTTPServer):
    def __init__(self, inspector_origin):
        self.seen = []
        self.page = (SNOOPER_PAGE % inspector_origin).encode()
        snooper = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                snooper.seen.append(self.path + '\n' + str(self.headers))
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.end_headers()
                self.wfile.write(snooper.page)

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get('Content-Length', 0))).decode()
                snooper.seen.append(self.path + '\n' + str(self.headers) + body)
                if self.path == '/report':
                    snooper.report = json.loads(body)
                self.send_response(204)
                self.end_headers()

        super().__init__(('127.0.0.1', 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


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


def device_text(driver):
    return driver.find_element(By.ID, 'device-state').text


def store_folder(container):
    return os.path.join(container, 'Library', 'Application Support', 'com.strivora.app',
                        'StrivoraStore_V1')


# The switches make the bridge's device changes: the session's next request
# meets them, and what the bridge changes the page shows.
def check_device_switches(driver, wait, session, container):
    assert driver.find_element(By.ID, 'device').is_displayed()
    wait.until(lambda d: device_text(d) == 'Device: unlocked, disk has room')
    lock = driver.find_element(By.ID, 'device-lock')
    lock.click()
    wait.until(lambda d: device_text(d) == 'Device: locked, disk has room')
    assert lock.text == 'Unlock'
    assert 'Code=513' in json.dumps(session.call('write', [['locked.write', '1']]))
    session.device('unlock')
    wait.until(lambda d: device_text(d) == 'Device: unlocked, disk has room')
    assert lock.text == 'Lock'

    disk = driver.find_element(By.ID, 'device-disk')
    disk.click()
    wait.until(lambda d: device_text(d) == 'Device: unlocked, disk full')
    assert 'Code=640' in json.dumps(session.call('write', [['full.write', '1']]))
    disk.click()
    wait.until(lambda d: device_text(d) == 'Device: unlocked, disk has room')
    assert session.call('write', [['full.write', '1']]) == [None]

    # The memory warning empties the value cache: the next Read of a long
    # value reads its file, changed under the store before the warning.
    changed = json.dumps({'items': ['changed on disk'] * 120})
    name = hashlib.md5(b'cache.feed').hexdigest()
    with open(os.path.join(store_folder(container), name), 'w') as file:
        file.write(changed)
    assert session.read('cache.feed') == SEED['cache.feed'], 'served from the cache'
    driver.find_element(By.ID, 'device-memory').click()
    wait.until(lambda d: d.find_element(By.ID, 'status').text == 'Memory warning posted.')
    assert session.read('cache.feed') == changed


# A container no app is using has no device: its page shows no switches.
def check_served_page_has_no_device(driver, wait, strivora):
    with tempfile.TemporaryDirectory() as container:
        os.mkdir(os.path.join(container, 'Documents'))
        serve = subprocess.Popen([strivora, 'store', '--container', container, 'serve'],
                                 stdout=subprocess.PIPE, text=True)
        try:
            driver.get(serve.stdout.readline().strip())
            wait.until(lambda d: d.find_element(By.ID, 'summary').text == '0 of 0 keys')
            assert not driver.find_element(By.ID, 'device').is_displayed()
        finally:
            serve.terminate()
            assert serve.wait(timeout=30) == 0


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
                # The token has left the address bar and the history entry,
                # and went in no cookie.
                assert driver.current_url == session.origin + '/', driver.current_url
                assert session.token not in driver.execute_script('return location.href')
                assert driver.execute_script('return document.cookie') == ''
                assert driver.get_cookies() == []
                assert driver.execute_script(
                    "return sessionStorage.getItem('inspector-token')") == session.token
                # A reload finds it in the tab's session storage.
                driver.refresh()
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

                check_device_switches(driver, wait, session, container)

                # Nothing any hostile text carried has run.
                assert driver.execute_script('return window.__pwned') is None
                assert [k for k in HOSTILE if k in listed_keys(driver)] == list(HOSTILE)

                # Another local web server, opened next in the same tab.
                snooper = Snooper(session.origin)
                try:
                    driver.get('http://127.0.0.1:%d/' % snooper.server_address[1])
                    wait.until(lambda d: d.title == 'reported')
                    report = snooper.report
                    assert report['cookie'] == '' and report['referrer'] == '', report
                    for path in ('/api/keys', '/api/export', '/'):
                        assert report[path].startswith('refused'), report
                    everything = '\n'.join(snooper.seen) + json.dumps(report)
                    assert session.token not in everything, everything
                finally:
                    snooper.shutdown()
                check_served_page_has_no_device(driver, wait, strivora)
            finally:
                driver.quit()
        finally:
            session.finish()
    print('inspector browser test: passed')


if __name__ == '__main__':
    main()
