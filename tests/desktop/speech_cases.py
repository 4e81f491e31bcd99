"""What a screen reader hears of the page in the shell: each message that the page shows is read out
through the window's own notification, once and whole, and nothing else of the program's makes a
notification-like event meanwhile."""
import json

from harness import Helper, Program, check, wait_for

QUEUED = "The game saved. It'll be uploaded once the game has been quiet for a few minutes (in about 3 minutes)."
REPORT = {
    'paths': [], 'sentCharacters': 2, 'sentSources': ['Stats'], 'sent': {'kill': 5},
    'warnings': ['The guild file was skipped.'],
    'statuses': [{'id': 'u1', 'status': 'processed', 'url': 'https://brondal.example/api/uploads/u1',
                  'charactersCount': 2, 'rejections': {}, 'error': None,
                  'conflicts': [{'name': 'Thrall', 'reason': 'character_claimed'}]}],
}

# What the page shows, in this order: first the update banner of its start-up, then what the program's
# events make it show; with the text that each is read out with.
UPDATE = {'version': '2.0.0', 'notes': 'Uploads resume after a restart.'}
EVENTS = [
    ({'event': 'auto-upload-queued', 'payload': 150}, QUEUED),
    ({'event': 'auto-upload', 'payload': {'paths': [], 'result': REPORT, 'error': None}},
     "Auto-uploaded Stats for 2 characters: 5 new kills sent. See it on the site.\n"
     "Thrall wasn't saved: this character belongs to another Battle.net account.\n"
     "The guild file was skipped."),
    ({'event': 'auto-upload', 'payload': {'paths': [], 'result': None, 'error': "Couldn't reach the site: timed out"}},
     "Auto-upload failed: Couldn't reach the site: timed out"),
    # The same text once more is a new message, and is read again.
    ({'event': 'auto-upload-queued', 'payload': 150}, QUEUED),
]
SPOKEN = ['Version 2.0.0 is available.\nUploads resume after a restart.\nUpdate and restart',
          *(text for _, text in EVENTS)]


def case_page_messages_read_out(context):
    recorder = Helper(context, 'atspi_recorder.py')
    program = Program(context, unset=('NO_AT_BRIDGE',), env={
        'BRONDAL_TEST_PAGE': 'real', 'BRONDAL_TEST_UPDATE': json.dumps(UPDATE),
        'BRONDAL_TEST_EVENTS': json.dumps([event for event, _ in EVENTS])})
    # Each message is heard before the next, so once the last is heard the earlier ones are all in.
    heard = wait_for(f'{len(SPOKEN)} notifications', lambda: len(recorder.records()) >= len(SPOKEN) and recorder.records())
    check([r['text'] for r in heard] == SPOKEN, f'heard {json.dumps(heard, indent=1)}')
    for record in heard:
        check((record['role'], record['name'], record['app']) == ('notification', record['text'], 'desktop_test_program'),
              f'not the window\'s notification: {record}')
    check(all(r['error'] is None for r in program.records('event-sent')), 'an event was not sent')
    program.stop()
