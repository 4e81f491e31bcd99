"""The desktop's notification service and the login's autostart entry."""
import os
import pathlib

from harness import Helper, Program, check


def case_notification(context):
    notifications = Helper(context, 'fake_notifications.py')
    title, body = 'Brondal Uploader is still running', "It's in the tray, uploading when the game saves."
    program = Program(context, env={'BRONDAL_TEST_NOTIFY_TITLE': title, 'BRONDAL_TEST_NOTIFY_BODY': body})
    check(program.wait_record('notify')['error'] is None, 'the notification failed')
    program.wait_record('ready')
    records = notifications.records()
    check(len(records) == 1, f'notifications: {records}')
    check(records[0]['summary'] == title and records[0]['body'] == body, f'notification: {records[0]}')
    check(records[0]['app_name'] == 'Brondal Uploader', f'app name: {records[0]["app_name"]}')
    program.stop()


def case_autostart(context):
    program = Program(context, env={'BRONDAL_TEST_AUTOSTART': '1'})
    record = program.wait_record('autostart')
    check(record == {'kind': 'autostart', 'error': None, 'enabled': True}, f'autostart: {record}')
    entry = pathlib.Path(os.environ['XDG_CONFIG_HOME']) / 'autostart' / 'com.brondal.uploader.desktop'
    text = entry.read_text()
    executable = os.path.realpath(context.program)
    check(f'\nExec="{executable}" --hidden\n' in text, f'entry: {text}')
    check(text.startswith('[Desktop Entry]\nType=Application\n'), f'entry: {text}')
    check(list(entry.parent.iterdir()) == [entry], 'the entry was not written atomically')
    program.stop()
