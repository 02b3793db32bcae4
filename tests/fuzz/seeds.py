#!/usr/bin/python3
"""Writes the seed corpus of each fuzz target from the tests' own inputs: the string literals of
the test sources that feed the reader, the test data files, and the built-in book and weights.

  seeds.py SOURCE_DIR OUT_DIR   (OUT_DIR/<target>/ gets one file per seed)
"""
import hashlib
import os
import re
import struct
import sys

LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {'n': '\n', 'r': '\r', 't': '\t', '0': '\0', '\\': '\\', '"': '"', "'": "'",
           'v': '\v', 'f': '\f', 'a': '\a', 'b': '\b'}


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != '\\' or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == 'x':
            digits = re.match(r'[0-9a-fA-F]+', text[i + 2:]).group(0)
            out.append(chr(int(digits, 16) & 0xff))
            i += 2 + len(digits)
        elif n in '01234567' and text[i + 2:i + 3].isdigit():
            digits = re.match(r'[0-7]{1,3}', text[i + 1:]).group(0)
            out.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return ''.join(out)


def literals(path):
    """The file's string literals in order, adjacent ones joined as the compiler joins them."""
    source = open(path, encoding='utf-8').read()
    source = re.sub(r'^\s*(#include|//).*$', '', source, flags=re.M)
    found, last_end = [], None
    for match in LITERAL.finditer(source):
        text = match.group(2) if match.group(2) is not None else unescape(match.group(3))
        if found and last_end is not None and source[last_end:match.start()].strip() == '':
            found[-1] += text
        else:
            found.append(text)
        last_end = match.end()
    return found


def write(out, target, data):
    if isinstance(data, str):
        data = data.encode('latin-1', 'replace')
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    src, out = sys.argv[1], sys.argv[2]
    tests = os.path.join(src, 'tests')
    board_tests = os.path.join(src, 'board', 'tests')

    # Protocol sessions: each literal, and runs of a file's literals as one session's lines.
    for name in ['protocol_linux_test.cpp', 'protocol_stress_linux_test.cpp',
                 'gui_session_linux_test.cpp', 'swap2_protocol_linux_test.cpp',
                 'rules_protocol_linux_test.cpp', 'protocol_parser_test.cpp',
                 'engine_learning_linux_test.cpp', 'manager_styles_linux_test.cpp']:
        found = literals(os.path.join(tests, name))
        for text in found:
            write(out, 'protocol_session', text)
        for at in range(0, len(found), 24):
            write(out, 'protocol_session', '\n'.join(found[at:at + 24]) + '\n')

    # Values after a keyword, on a 15x15 and a 20x20 board (the first two bytes).
    for name in ['protocol_parser_test.cpp', 'geometry_test.cpp', 'protocol_linux_test.cpp']:
        for text in literals(os.path.join(tests, name)):
            if len(text) < 200:
                write(out, 'protocol_values', '\x0e\x0e' + text)
                write(out, 'protocol_values', '\x13\x13' + text)

    # Engine output as the manager kit's tests and the stand-in engine write it.
    for path in [os.path.join(tests, 'manager_output_linux_test.cpp'),
                 os.path.join(tests, 'manager_styles_linux_test.cpp'),
                 os.path.join(board_tests, 'server_api_test.cpp')]:
        for text in literals(path):
            write(out, 'engine_output', text)
    fake = open(os.path.join(board_tests, 'fake_engine.py'), encoding='utf-8').read()
    for text in re.findall(r'"((?:[^"\\\n]|\\.)*)"', fake):
        write(out, 'engine_output', unescape(text))

    # Game files: the test data and the texts of the reader's tests.
    data_dir = os.path.join(board_tests, 'data')
    for name in sorted(os.listdir(data_dir)):
        with open(os.path.join(data_dir, name), 'rb') as f:
            write(out, 'game_file', f.read())
    for text in literals(os.path.join(board_tests, 'game_file_test.cpp')):
        write(out, 'game_file', text)

    # Requests: the bodies of the server's tests, alone and as HTTP requests.
    for text in literals(os.path.join(board_tests, 'server_api_test.cpp')):
        write(out, 'board_settings', text)
        if text.startswith('{') or text == '':
            for path in ['/api/boards', '/api/boards/1/move', '/api/boards/1/new']:
                write(out, 'board_http',
                      'POST %s HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\nContent-Type: '
                      'application/json\r\nContent-Length: %d\r\n\r\n%s' % (path, len(text), text))
        elif text.startswith('/'):
            write(out, 'board_http', 'GET %s HTTP/1.1\r\nHost: localhost:$PORT\r\n\r\n' % text)
    write(out, 'board_http', 'GET / HTTP/1.1\r\nHost: 127.0.0.1:$PORT\r\n\r\n')

    # Learning files: the layout of the learning tests' files, whole and damaged.
    def learning(entries, count=None):
        count = len(entries) if count is None else count
        return (struct.pack('<i', count) + b''.join(struct.pack('<i', e[0]) for e in entries) +
                b''.join(struct.pack('<i', e[1]) for e in entries) +
                b''.join(struct.pack('<i', e[2]) for e in entries))
    entries = [(900, 113, 2), (900, 77, 1), (-5, 12, 1)]
    for seed in [learning(entries), learning(entries, 100000), learning(entries, -1),
                 learning(entries)[:-3], learning([(2**31 - 1, 5, 2**31 - 1)]), b'']:
        write(out, 'learning_file', seed)

    # The built-in book, and the built-in weights through an edit of their length alone.
    with open(os.path.join(src, 'data', 'book.bin'), 'rb') as f:
        book = f.read()
    write(out, 'book', book)
    write(out, 'book', book[:len(book) // 2])
    size = os.path.getsize(os.path.join(src, 'data', 'net.bin'))
    with open(os.path.join(src, 'data', 'net.bin'), 'rb') as f:
        head = f.read(64)
    write(out, 'net_weights', b'\x01' + struct.pack('<I', size))
    write(out, 'net_weights', b'\x01' + struct.pack('<I', size) + struct.pack('<IB', 8, 64))
    write(out, 'net_weights', head)


if __name__ == '__main__':
    main()
