#!/usr/bin/env python3
"""Writes the launcher's music test sources as 16-bit stereo WAV files into a folder, for lame
to turn into MP3: a 440 Hz tone with silent lead and tail at 48 kHz, a tone at 44.1 kHz,
silence only, 0.4 s of sound, and a file that is no audio at all (written as .mp3 directly).
    make_music_fixtures.py <folder>"""
import math
import struct
import sys
import wave


def write(path, rate, lead, sound, tail):
    frames = bytearray()
    for i in range(int(lead * rate)):
        frames += b"\0\0\0\0"
    for i in range(int(sound * rate)):
        v = int(16000 * math.sin(2 * math.pi * 440 * i / rate))
        frames += struct.pack("<hh", v, v // 2)
    for i in range(int(tail * rate)):
        frames += b"\0\0\0\0"
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


folder = sys.argv[1]
write(folder + "/tone_48k.wav", 48000, 1.0, 8.0, 1.0)
write(folder + "/tone_44k.wav", 44100, 0.5, 3.0, 0.5)
write(folder + "/silence.wav", 48000, 2.0, 0.0, 0.0)
write(folder + "/short.wav", 48000, 0.5, 0.4, 0.5)
with open(folder + "/not_audio.mp3", "wb") as f:
    f.write(b"This is a text file with an .mp3 name.\n" * 200)
