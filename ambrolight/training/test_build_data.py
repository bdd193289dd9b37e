#!/usr/bin/python3
"""The data build's labels of package files, and which files a package is taken to hold."""
import csv
import io
import os
import random
import sys
import tempfile
import unittest
import wave
from contextlib import redirect_stdout

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_data  # noqa: E402


class FileRules(unittest.TestCase):
    def test_the_same_kind_of_sound_gets_one_label_whatever_else_its_name_spells(self):
        cases = [
            # A short word inside a longer one is not that word.
            ("sounds/death.wav", "hard_effects"),  # eat
            ("sounds/ropeattach.ogg", "hard_effects"),  # eat
            ("sounds/growl1.wav", "hard_effects"),  # owl
            ("sounds/wind1.wav", "ambience"),  # win
            ("sounds/WindMill2.wav", "ambience"),
            ("sounds/win.wav", "ui_tones"),
            ("sounds/combat-gun.ogg", "hard_effects"),  # bat
            ("sounds/bat_swing.wav", "impacts"),
            ("sounds/guided-missile.ogg", "hard_effects"),  # miss
            ("sounds/miss.wav", "whooshes"),
            ("sounds/RailTrain1.wav", "hard_effects"),  # rain
            ("sounds/rain.ogg", "ambience"),
            ("sounds/stick.ogg", "hard_effects"),  # tick
            ("sounds/minetick.ogg", "ui_tones"),
            ("sounds/ParklandLake1.wav", "ambience"),  # land
            ("sounds/move_white.ogg", "ui_tones"),  # hit
            ("sounds/block-remove.ogg", "hard_effects"),  # move
            ("sounds/PowerCoalFull.wav", "hard_effects"),  # power
            ("sounds/power-plug.oga", "ui_tones"),
            ("sounds/hyperspace_powerup.ogg", "designed_sfx"),
            ("sounds/Health1.wav", "hard_effects"),  # heal
            # Inside compound names the longer words still count.
            ("sounds/firearrowhit1.wav", "impacts"),
            ("sounds/grenadeimpact.ogg", "impacts"),
            ("sounds/footsteps2.wav", "foley"),
            # Guns, rockets and explosions are hard effects, named or not; lasers are designed.
            ("sounds/machinegun.wav", "hard_effects"),
            ("sounds/shotgun_fire.wav", "hard_effects"),
            ("sounds/Rocket1.wav", "hard_effects"),
            ("sounds/building-explosion1.ogg", "hard_effects"),
            ("sounds/machgf1b.wav", "hard_effects"),
            ("sounds/laser_fire-01.wv", "designed_sfx"),
            # A person's cries stay vocal efforts.
            ("sounds/human-hit-1.ogg", "non_verbal_vocal"),
            ("sounds/death1.wav", "hard_effects"),
            ("player/sarge/death1.wav", "non_verbal_vocal"),
            ("soundfx/female_hit.ogg", "non_verbal_vocal"),
            ("soundfx/powers/warcry.ogg", "non_verbal_vocal"),
            ("data/sounds/wahoo.wav", "non_verbal_vocal"),
            # One note of an instrument, named by its note and octave, is music.
            ("Sounds/1C.ogg", "music_stems"),
            ("Sounds/4F.ogg", "music_stems"),
            ("sounds/tuba/C4.wav", "music_stems"),
            ("sounds/F#3.ogg", "music_stems"),
            ("sounds/1up.wav", "hard_effects"),
            ("sounds/b52.wav", "hard_effects"),
            ("sounds/a.wav", "hard_effects"),
        ]
        for path, label in cases:
            with self.subTest(path=path):
                self.assertEqual(build_data.effect_label("/usr/share/game/" + path), label)


    def test_a_players_cries_are_efforts_and_the_rest_of_its_lines_speech(self):
        cases = [
            ("player/marine/coms/attack.ogg", "studio_speech"),
            ("player/marine/coms/coverme.ogg", "studio_speech"),
            ("player/marine/coms/teamshoot2.ogg", "studio_speech"),  # not "hit"
            ("player/marine/coms/flagcarriertakingdamage.ogg", "studio_speech"),
            ("player/marine/coms/taunt3.ogg", "non_verbal_vocal"),
            ("player/marine/player/pain75.ogg", "non_verbal_vocal"),
            ("player/marine/player/death2.ogg", "non_verbal_vocal"),
            ("player/marine/player/falling.ogg", "non_verbal_vocal"),
            ("player/marine/player/drown.ogg", "non_verbal_vocal"),
            ("player/marine/player/jump.ogg", "non_verbal_vocal"),
            ("player/marine/player/gasp.ogg", "non_verbal_vocal"),
            # The words of dying, falling or being hit count as words of their own, not inside
            # a spoken line run together into one name.
            ("voices/Default/Watchit.ogg", "studio_speech"),  # not "hit"
            ("voices/Pirate/Hurry.ogg", "studio_speech"),  # not "hurt"
            ("voices/Default/Jump2.ogg", "non_verbal_vocal"),
            ("voices/Mobster/Ooff3.ogg", "non_verbal_vocal"),
        ]
        for path, label in cases:
            with self.subTest(path=path):
                self.assertEqual(build_data.arena_voice_label("/usr/share/game/sound/" + path), label)


class PersonsLines(unittest.TestCase):
    def test_a_persons_sounds_beside_their_cries_are_their_lines(self):
        with tempfile.TemporaryDirectory() as tmp:
            def files(folder, names):
                os.makedirs(os.path.join(tmp, folder))
                for n in names:
                    open(os.path.join(tmp, folder, n), "w").close()

            files("sounds", ["die-prince.ogg", "hit-princess.ogg", "speak-prince.ogg", "heal-princess.ogg",
                             "dzia-princess.ogg", "speak-gardener.ogg", "prince-steps.ogg", "hit-sword1.ogg"])
            files("other", ["speak-prince.ogg", "heal-princess.ogg"])
            cases = [
                ("sounds/die-prince.ogg", "non_verbal_vocal"),
                ("sounds/hit-princess.ogg", "non_verbal_vocal"),
                ("sounds/speak-prince.ogg", "studio_speech"),
                ("sounds/heal-princess.ogg", "studio_speech"),
                ("sounds/dzia-princess.ogg", "studio_speech"),
                # Not a person, or a person's steps: as the name says.
                ("sounds/speak-gardener.ogg", "hard_effects"),
                ("sounds/prince-steps.ogg", "foley"),
                ("sounds/hit-sword1.ogg", "impacts"),
                # No cries of that person beside them: nothing says a voice recorded them.
                ("other/speak-prince.ogg", "hard_effects"),
                ("other/heal-princess.ogg", "designed_sfx"),
            ]
            for rel, label in cases:
                with self.subTest(path=rel):
                    self.assertEqual(build_data.effect_label(os.path.join(tmp, rel)), label)


class PackageFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.root = build_data.PACKAGE_ROOT
        self.addCleanup(setattr, build_data, "PACKAGE_ROOT", self.root)
        build_data.PACKAGE_ROOT = os.path.join(self.tmp.name, "unpacked")
        # An "installed" shared folder holding another package's files.
        self.shared = os.path.join(self.tmp.name, "sys", "sounds")
        for rel in ("alsa/Front_Left.wav", "chime.wav"):
            self.touch(self.shared + "/" + rel)

    def touch(self, path, content=None):
        """A file of its own content (its path), or of the content given."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(path if content is None else content)

    def test_an_unpacked_package_holds_only_its_own_files(self):
        own = build_data.PACKAGE_ROOT + "/desktop-sounds" + self.shared + "/info.wav"
        self.touch(own)
        self.assertEqual(build_data.package_glob("desktop-sounds", self.shared + "/**/*.wav"), [own])

    def test_a_package_not_unpacked_is_read_where_it_is_installed(self):
        self.assertEqual(build_data.package_glob("desktop-sounds", self.shared + "/*.wav"),
                         [self.shared + "/chime.wav"])

    def test_files_extracted_into_the_unpacked_folder_are_found_where_they_are(self):
        extracted = build_data.PACKAGE_ROOT + "/arena/extracted"
        self.touch(extracted + "/sound/hit.wav")
        self.assertEqual(build_data.package_glob("arena", extracted + "/sound/*.wav"),
                         [extracted + "/sound/hit.wav"])

    def test_the_arena_game_gives_its_people_voices_and_its_tuba_no_effects(self):
        nx = build_data.PACKAGE_ROOT + "/nexuiz-data/extracted/sound/"
        files = {  # file: label, None where the package is not taken to hold it
            "player/specop/coms/incoming.ogg": "studio_speech",
            "player/specop/player/pain50.ogg": "non_verbal_vocal",
            "player/reptilian/coms/incoming.ogg": None,  # a beast's growls are no speech
            "announcer/robotic/prepareforbattle.ogg": "studio_speech",
            "tutorial/4-big_jump.ogg": "studio_speech",
            "tutorial/misc-door.ogg": None,
            "weapons/tuba_note3.ogg": None,
            "weapons/rocket_fire.ogg": "hard_effects",
            "misc/footstep01.wav": "foley",
            "ambient/machine1.ogg": "ambience",
        }
        for rel in files:
            self.touch(nx + rel)
        got = {path[len(nx):]: label for package, label, path, _ in build_data.third_added_package_files()
               if package == "nexuiz-data"}
        self.assertEqual(got, {rel: label for rel, label in files.items() if label})

    def test_the_fourth_round_tells_peoples_cries_from_their_lines_and_leaves_out_creatures(self):
        games = {  # file under the package's folder: label, None where it is not taken
            "ardentryst": ("/usr/share/games/ardentryst/", {
                "Sounds/NYX/NYX_PAIN10.ogg": "non_verbal_vocal",
                "Sounds/PYR/PYR_JUMP2.ogg": "non_verbal_vocal",
                "Sounds/NYX/NYX_LAND1.ogg": "foley",
                "Sounds/PYR/PYR_STEP_SNOW3.ogg": "foley",
                "Sounds/VOI_Intro_1.ogg": "studio_speech",
                "Sounds/AMB_Intro_2.ogg": "ambience",
                "Sounds/WeaponSwing.ogg": "whooshes",
                "Sounds/MonsterSounds/pod/hurt1.ogg": None,  # a creature's, not a person's
                "Music/battle.ogg": "instrumental_music",
            }),
            "flare-game": ("/usr/share/games/flare/mods/fantasycore/", {
                "soundfx/male_die.ogg": "non_verbal_vocal",
                "soundfx/powers/warcry.ogg": "non_verbal_vocal",
                "soundfx/npcs/female_merchant_03.ogg": "studio_speech",
                "soundfx/steps/step_leather2.ogg": "foley",
                "soundfx/enemies/zombie_hit.ogg": None,
                "music/town_theme.ogg": "instrumental_music",
            }),
            "boswars-data": ("/usr/share/games/boswars/", {
                "units/medic/medic_die.wav": "non_verbal_vocal",
                "units/medic/medic.ready.wav": "studio_speech",
                "units/assault/assault.unit.underattack.wav": "studio_speech",
                "units/vault/vault.completed.wav": "studio_speech",
                "campaigns/tutorial/level01-03.wav": "studio_speech",
                "units/buggy/buggy_die.wav": None,  # a vehicle blowing up
                "units/medic/medic_select.wav": None,
            }),
            "freedroidrpg-data": ("/usr/share/freedroidrpg/data/sound/", {
                "effects/Influencer_Scream_Sound_2.ogg": "non_verbal_vocal",
                "effects/tux_ingame_comments/CantRepairThat.ogg": "studio_speech",
                "effects/item_sounds/Item_Drop_Sound_3.ogg": "foley",
                "effects/bot_sounds/voice_samples/12.ogg": None,  # a robot's voice
                "effects/bot_sounds/death_sound_123.ogg": None,
            }),
        }
        self.assert_round_labels(build_data.fourth_added_package_files, games)

    def assert_round_labels(self, round_files, games):
        """games: package: (folder, {file under the folder: label, None where it is not taken}).
        Every (file, label) the round gives, in plain files and runs alike."""
        for package, (folder, files) in games.items():
            base = build_data.PACKAGE_ROOT + "/" + package + folder
            for rel in files:
                self.touch(base + rel)
        items = round_files()
        for package, (folder, files) in games.items():
            with self.subTest(package=package):
                base = build_data.PACKAGE_ROOT + "/" + package + folder
                got = {(path[len(base):], label) for pkg, label, path, _ in items if pkg == package}
                self.assertEqual(got, {(rel, label) for rel, label in files.items() if label})

    def test_the_ninth_round_hears_animals_as_effects_and_stamps_names_as_speech(self):
        games = {
            "tuxpaint-stamps-default": ("/usr/share/tuxpaint/stamps/", {
                "animals/mammals/dogs/dog.ogg": "hard_effects",
                "animals/mammals/apes/chimp.ogg": "hard_effects",
                "seasonal/halloween/bat_left.ogg": None,  # "bat" would make it an impact
                "animals/birds/blackbird.ogg": "ambience",
                "animals/birds/blackbird_desc_fr.ogg": "studio_speech",
                "symbols/math/7_en_GB.ogg": "studio_speech",
                "household/tools/hammer.ogg": "impacts",
                "hobbies/music/string/cello.ogg": None,
                "people/body_parts/laugh.ogg": None,
            }),
            "widelands-data": ("/usr/share/games/widelands/data/", {
                "sound/animals/wolf_00.ogg": "hard_effects",
                "sound/farm/sheep_01.ogg": "hard_effects",
                "world/critters/duck/duck_00.ogg": "hard_effects",
                "sound/animals/crickets1_00.ogg": "ambience",
                "sound/barbarians/taverns/inn_00.ogg": None,  # a tavern may hold voices
                "sound/message_00.ogg": "ui_tones",
                "music/wl_01.ogg": "instrumental_music",
            }),
            "redeclipse-data": ("/usr/share/games/redeclipse/data/sounds/", {
                "player/death2.ogg": "non_verbal_vocal",
                "player/pain.ogg": "non_verbal_vocal",
                "player/footstep3.ogg": "foley",
                "voice/argh.ogg": "non_verbal_vocal",
                "voice/niceshot.ogg": "studio_speech",
                "announcer/firstblood.ogg": "studio_speech",
                "ambience/creek.ogg": "ambience",
                "weapons/rifle/shoot.ogg": "hard_effects",
            }),
            "supertuxkart-data": ("/usr/share/games/supertuxkart/data/", {
                "sfx/WilhelmScream.ogg": "non_verbal_vocal",
                "sfx/crash2.ogg": "impacts",
                "sfx/last_lap_fanfare.ogg": None,  # a tune
                "sfx/sara_airport_pa.ogg": None,  # an announcement over noise
                "music/celtic.ogg": "instrumental_music",
            }),
        }
        self.assert_round_labels(build_data.ninth_added_package_files, games)

    def test_the_tenth_round_tells_units_lines_from_their_cries_and_animals(self):
        games = {"0ad-data": ("/extracted/audio/", {
            "voice/greek/civ/civ_female_attack_1.ogg": "studio_speech",
            "voice/latin/civ/civ_male_yes_1.ogg": "studio_speech",
            "voice/global/civ_dog_move.ogg": "hard_effects",  # a dog, not an interface sound
            "actor/human/death/death_11.ogg": "non_verbal_vocal",
            "actor/human/death/female_death_01.ogg": "non_verbal_vocal",
            "actor/fauna/animal/horse_select1.ogg": "hard_effects",
            "actor/fauna/animal/chicken_10.ogg": "hard_effects",
            "resource/mining/mine_metal_01.ogg": "foley",
            "attack/weapon/arrowfly_01.ogg": "whooshes",
            "ambient/weather/rain_11.ogg": "ambience",
            "music/Sunrise.ogg": "instrumental_music",
            "interface/select/building/sel_temple.ogg": None,  # a choir or a shout
        })}
        self.assert_round_labels(build_data.tenth_added_package_files, games)

    def test_the_eleventh_round_takes_scores_from_archives_and_anthems_as_music(self):
        games = {
            "ufoai-music": ("/extracted/", {"music/Crystan-Battlescape01.ogg": "instrumental_music"}),
            "freecol": ("/usr/share/games/freecol/default/resources/", {
                "music/default/founders.ogg": "instrumental_music",
                "sound/anthem/dutch.ogg": "instrumental_music",
                "sound/attack/artillery.ogg": "hard_effects",
                "sound/event/alert.ogg": "ui_tones",
                "sound/meet/sioux.ogg": None,
            }),
        }
        self.assert_round_labels(build_data.eleventh_added_package_files, games)

    def test_the_twelfth_round_hears_radio_answers_and_shouts_as_voices_and_beasts_as_effects(self):
        games = {
            "netpanzer-data": ("/usr/share/games/netpanzer/sound/", {
                "lt-selected_ao.wav": "studio_speech",
                "move_yessir.wav": "studio_speech",
                "expl_1.wav": "hard_effects",
                "attack.wav": None,
            }),
            "wordwarvi-sound": ("/usr/share/wordwarvi/sounds/", {
                "help_up_here.ogg": "studio_speech",
                "woohoo.ogg": "non_verbal_vocal",
                "fallingscreamhi.ogg": "non_verbal_vocal",
                "lucky13-steve-mono-mix.ogg": "instrumental_music",
                "big_explosion.ogg": "hard_effects",
                "abducted.ogg": None,  # a line or a cry
            }),
            "micropolis-data": ("/usr/share/games/micropolis/res/sounds/", {
                "res.wav": "studio_speech",
                "quackquack.wav": "hard_effects",
                "siren.wav": "hard_effects",
                "heavytraffic.wav": "ambience",
                "aaah.wav": None,
            }),
            "lugaru-data": ("/usr/share/games/lugaru/Sounds/", {
                "RabbitPain.ogg": "hard_effects",  # a rabbit's, not a person's
                "DesertAmbient.ogg": "ambience",
                "FootStepSnow1.ogg": "foley",
                "Music2.ogg": "instrumental_music",
                "ConsoleFail.ogg": "ui_tones",
            }),
            "plee-the-bear-data": ("/usr/share/games/plee-the-bear/", {
                "sound/scale/Cs.ogg": None,  # one short note, as a chime
                "music/sequencer/title-screen/bass.ogg": "music_stems",
                "sound/plee/injured.ogg": "hard_effects",  # the bear
                "music/castle.ogg": "instrumental_music",
            }),
            "hannah-data": ("/usr/share/games/hannah/sounds/", {"uh-oh.wav": "non_verbal_vocal"}),
            "bucklespring-data": ("/usr/share/buckle/wav/", {"3a-1.wav": "foley"}),
        }
        # A recording shipped under a second name is taken once.
        panzer = build_data.PACKAGE_ROOT + "/netpanzer-data/usr/share/games/netpanzer/sound/"
        self.touch(panzer + "target_yessir.wav", content=panzer + "move_yessir.wav")
        self.assert_round_labels(build_data.twelfth_added_package_files, games)

    def test_a_voices_cries_are_also_strung_together_where_it_has_three_or_more(self):
        hero = build_data.PACKAGE_ROOT + "/ardentryst/usr/share/games/ardentryst/Sounds/"
        fx = build_data.PACKAGE_ROOT + "/flare-game/usr/share/games/flare/mods/fantasycore/soundfx/"
        for path in (hero + "NYX/NYX_PAIN1.ogg", hero + "NYX/NYX_PAIN2.ogg", hero + "NYX/NYX_JUMP1.ogg",
                     hero + "NYX/NYX_STEP_DIRT1.ogg", hero + "PYR/PYR_PAIN1.ogg", fx + "male_die.ogg"):
            self.touch(path)
        strung = {path for _, label, path, mode in build_data.fourth_added_package_files() if mode == "utterances"
                  and label == "non_verbal_vocal"}
        self.assertEqual(strung, {hero + "NYX/NYX_PAIN1.ogg", hero + "NYX/NYX_PAIN2.ogg", hero + "NYX/NYX_JUMP1.ogg"})

    def test_the_artillery_game_tells_its_characters_cries_from_their_spoken_lines(self):
        voices = build_data.PACKAGE_ROOT + "/hedgewars-data/usr/share/games/hedgewars/Data/Sounds/voices/"
        files = {
            "Default/Ow1.ogg": "non_verbal_vocal",
            "Default/Ooff2.ogg": "non_verbal_vocal",
            "Default/Ouch.ogg": "non_verbal_vocal",
            "Default/Laugh.ogg": "non_verbal_vocal",
            "Default/Jump1.ogg": "non_verbal_vocal",
            "Default/PoisonCough.ogg": "non_verbal_vocal",
            "Default/PoisonMoan.ogg": "non_verbal_vocal",
            "Default/Leavemealone.ogg": "studio_speech",
            "Default/Takecover.ogg": "studio_speech",
            "Default/Excellent.ogg": "studio_speech",
            "Default/Watchit.ogg": "studio_speech",
            "Pirate/Hurry.ogg": "studio_speech",
        }
        for rel in files:
            self.touch(voices + rel)
        got = {(path[len(voices):], mode): label for package, label, path, mode in build_data.package_files()
               if package == "hedgewars-data" and path.startswith(voices)}
        self.assertEqual(got, {(rel, "utterances"): label for rel, label in files.items()})


class Repeatable(unittest.TestCase):
    """The same files give the same windows, whichever folder a build writes to and wherever
    the packages were unpacked."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.addCleanup(setattr, build_data, "PACKAGE_ROOT", build_data.PACKAGE_ROOT)

    def write_burst(self, path, seed):
        """A short decaying noise burst, as a game's effect file."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        g = np.random.default_rng(seed)
        n = build_data.SAMPLE_RATE // 3
        x = g.standard_normal(n) * np.exp(-np.arange(n) / 2000.0) * 0.3
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(build_data.SAMPLE_RATE)
            w.writeframes((x * 32767).astype("<i2").tobytes())

    def cut(self, out, root, where):
        """Windows of two effect files and a folder of takes, placed in the build folder
        (renders) or under the package root."""
        build_data.PACKAGE_ROOT = root
        base = os.path.join(out, "render") if where == "render" else os.path.join(root, "game", "usr")
        items = []
        for i in range(2):
            p = os.path.join(base, "sounds", "boom%d.wav" % i)
            self.write_burst(p, i)
            items.append(("game", "hard_effects", p, "auto"))
            p = os.path.join(base, "voices", "line%d.wav" % i)
            self.write_burst(p, 10 + i)
            items.append(("game", "studio_speech", p, "utterances"))
        tasks = build_data.plan_tasks(items, 8, out)
        return [w for task in tasks for w, _, _ in build_data.windows_of(task)]

    def test_two_builds_into_two_folders_cut_the_same_windows(self):
        t = self.tmp.name
        for where in ("render", "package"):
            with self.subTest(where=where):
                first = self.cut(t + "/a/out", t + "/a/root", where)
                second = self.cut(t + "/b/build", t + "/b/unpacked", where)
                self.assertGreater(len(first), 4)
                self.assertEqual(len(first), len(second))
                for x, y in zip(first, second):
                    np.testing.assert_array_equal(x, y)

    def test_a_render_sounds_the_same_in_any_build_folder(self):
        rendered = []
        for out in ("a", "b/build"):
            out = os.path.join(self.tmp.name, out)
            job = ("speech", "espeak-ng", "studio_speech", ("espeak-ng", "en-gb", "Hold the door.", "studio"),
                   os.path.join(out, "render/espeak-ng/studio_speech/0000.wav"))
            path = build_data.render_job(job + (build_data.seed_key(job[4], out),))
            self.assertIsNotNone(path)
            rendered.append(build_data.decode(path))
        np.testing.assert_array_equal(rendered[0], rendered[1])


def only_these(test, listed):
    """Makes the packages and every added round list only `listed`, for the test's length."""
    names = ("package_files", "first_added_package_files", "more_added_package_files",
             "third_added_package_files", "fourth_added_package_files")
    for name in names:
        test.addCleanup(setattr, build_data, name, getattr(build_data, name))
        setattr(build_data, name, lambda: [])
    build_data.package_files = lambda: listed


def write_wav(path, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(build_data.SAMPLE_RATE)
        w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())


class RecordedWalla(unittest.TestCase):
    """Walla of recorded lines: many voices at once through the whole window, never a held-out
    package's."""

    def test_the_crowd_talks_through_the_whole_window_and_the_same_seed_gives_the_same_crowd(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for i in range(8):  # short lines of different lengths
                n = int(build_data.SAMPLE_RATE * (0.4 + 0.2 * i))
                x = np.random.default_rng(i).standard_normal(n) * 0.2
                paths.append(os.path.join(tmp, "line%d.wav" % i))
                write_wav(paths[-1], x)
            first = build_data.babble(random.Random(3), paths)
            np.testing.assert_array_equal(first, build_data.babble(random.Random(3), paths))
            self.assertEqual(first.shape, (build_data.WINDOW,))
            frames = first.reshape(-1, build_data.SAMPLE_RATE // 10)
            level = np.sqrt((frames.astype(np.float64) ** 2).mean(1))
            self.assertGreater(level.min(), level.max() / 10)  # no tenth of a second of dead air

    def test_lines_come_from_training_packages_with_many_speakers(self):
        listed = [("kajongg", "studio_speech", "/v/kajongg/male1/%d.ogg" % i, "utterances") for i in range(130)]
        listed += [("kajongg", "instrumental_music", "/v/kajongg/theme.ogg", "auto"),
                   ("ktuberling-data", "studio_speech", "/v/ktuberling/en/hat.ogg", "utterances"),
                   ("asterisk-core-sounds-en-wav", "studio_speech", "/v/asterisk/one.wav", "utterances")]
        only_these(self, listed)
        items = build_data.fifth_added_package_files()
        self.assertEqual({(package, label, mode) for package, label, _, mode in items},
                         {("kajongg", "crowd_walla", "babble")})
        self.assertLessEqual(len(items), 60)
        self.assertGreaterEqual(len(items), 40)


class OverTheRadio(unittest.TestCase):
    """Lines, cries and effects of the training packages through a radio or telephone chain."""

    def test_the_chain_keeps_the_band_of_a_radio_and_the_same_seed_gives_the_same_sound(self):
        x = np.random.default_rng(1).standard_normal(build_data.WINDOW).astype(np.float32) * 0.3
        x[build_data.WINDOW // 2:] = 0.0  # a pause: the channel's hiss goes on through it
        for seed in range(6):
            y = build_data.radio(random.Random(seed), x)
            np.testing.assert_array_equal(y, build_data.radio(random.Random(seed), x))
            self.assertEqual(y.shape, x.shape)
            self.assertTrue(np.all(np.isfinite(y)))
            self.assertLessEqual(float(np.max(np.abs(y))), 0.9 + 1e-6)
            power = np.abs(np.fft.rfft(y.astype(np.float64))) ** 2
            freqs = np.fft.rfftfreq(len(y), 1.0 / build_data.SAMPLE_RATE)
            in_band = power[(freqs >= 150.0) & (freqs <= 6000.0)].sum()
            self.assertGreater(in_band / power.sum(), 0.9, seed)
            pause = y[build_data.WINDOW // 2 + build_data.SAMPLE_RATE:]
            self.assertGreater(build_data.rms(pause), 0.0, seed)
        self.assertTrue(np.array_equal(build_data.radio(random.Random(0), np.zeros_like(x)), np.zeros_like(x)))

    def test_lines_cries_and_effects_of_training_packages_keep_their_labels(self):
        listed = [("game", "studio_speech", "/v/game/lines/%03d.ogg" % i, "utterances") for i in range(100)]
        listed += [("game", "non_verbal_vocal", "/v/game/cries/%03d.ogg" % i, "auto") for i in range(30)]
        listed += [("game", "hard_effects", "/v/game/fx/%03d.wav" % i, "auto") for i in range(30)]
        listed += [("game", "ui_tones", "/v/game/menu.wav", "auto"),
                   ("game", "instrumental_music", "/v/game/theme.ogg", "auto"),
                   ("game", "crowd_walla", "/v/game/lines/000.ogg", "babble"),
                   ("sox", "whooshes", "/render/sox/whooshes/0001.wav", "auto"),
                   ("warzone2100-data", "studio_speech", "/v/wz/countdown/1min.ogg", "utterances")]
        only_these(self, listed)
        items = build_data.sixth_added_package_files()
        self.assertEqual({(package, mode) for package, _, _, mode in items}, {("game", "radio")})
        given = {path: label for _, label, path, mode in listed if mode != "babble"}
        for _, label, path, _ in items:
            self.assertEqual(label, given[path], path)
        per_kind = {}
        for _, label, path, _ in items:
            per_kind[os.path.dirname(path)] = per_kind.get(os.path.dirname(path), 0) + 1
        self.assertTrue(34 <= per_kind["/v/game/lines"] <= 40, per_kind)
        self.assertTrue(10 <= per_kind["/v/game/cries"] <= 15, per_kind)
        # Ten effects of the package in all, whichever label: the menu sound may or may not be one.
        self.assertTrue(8 <= per_kind["/v/game/fx"] + per_kind.get("/v/game", 0) <= 10, per_kind)


class GeneratedMusicAndJingles(unittest.TestCase):
    def test_renders_use_a_training_font_and_every_draw_fits_midi(self):
        for compose, label, name in ((build_data.compose_underscore, "instrumental_music", "underscore"),
                                     (build_data.compose_jingle, "ui_tones", "jingles")):
            with tempfile.TemporaryDirectory() as tmp:
                jobs = build_data.generated_renders(tmp, 5, random.Random(2), compose, label, name)
                for kind, package, got, (font, mid), out, seed in jobs:
                    self.assertEqual((kind, got), ("midi", label))
                    self.assertNotIn(package, build_data.HELD_OUT)
                    self.assertNotIn("TimGM6mb", font)
                    self.assertFalse(os.path.isabs(seed))
                    self.assertTrue(os.path.getsize(mid) > 0)
            # Every note, program and velocity that any seed draws fits in MIDI's seven bits.
            for seed in range(200):
                tracks, bpm = compose(random.Random(seed))
                self.assertTrue(40 <= bpm <= 120)
                for channel, program, notes in tracks:
                    self.assertTrue(0 <= program < 128 and channel != 9)
                    self.assertTrue(notes)
                    for start, dur, note, velocity in notes:
                        self.assertTrue(0 <= note < 128 and 0 < velocity < 128 and dur > 0, (seed, note))

    def test_a_jingle_is_short_enough_to_be_an_interface_sound(self):
        for seed in range(200):
            (_, _, notes), = build_data.compose_jingle(random.Random(seed))[0]
            end = max(start + dur for start, dur, _, _ in notes) * 60.0 / 120
            self.assertLess(end, 3.0, seed)
            self.assertTrue(2 <= len(notes) <= 8, seed)


class Relabel(unittest.TestCase):
    """An existing build takes today's labels without cutting its windows again."""

    def test_windows_take_todays_labels_and_leave_out_files_their_package_does_not_list(self):
        with tempfile.TemporaryDirectory() as tmp:
            def path(rel):
                full = os.path.join(tmp, rel)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                open(full, "w").close()
                return full

            boom, takes = path("game/boom.wav"), os.path.join(tmp, "game/voices")
            line, alien = path("game/voices/line1.ogg"), path("shared/alsa/Front_Left.wav")
            render = path("out/render/espeak-ng/sync_dialogue/0001.wav")
            listed = [("game", "hard_effects", boom, "auto"), ("game", "studio_speech", line, "utterances")]
            rows = [  # (package, label as built, origin), and the label expected, None: left out
                (("game", "impacts", boom + " (handles) (degraded)"), "hard_effects"),
                (("game + other", "impacts", boom + " + bed: other " + tmp), "hard_effects"),
                (("game", "sync_dialogue", takes + " (degraded)"), "studio_speech"),
                (("espeak-ng", "sync_dialogue", render), "sync_dialogue"),
                (("game", "silence", boom + " (room tone)"), "silence"),
                (("desktop-sounds", "ui_tones", alien), None),
                # Strung together with other files of its old label: neither label, left out.
                (("game", "impacts", boom + " (with others) (degraded)"), None),
                (("game", "hard_effects", boom + " (with others)"), "hard_effects"),
                # A line that also joins walla stays a line; the walla stays walla.
                (("game", "studio_speech", line + " (handles)"), "studio_speech"),
                (("game", "crowd_walla", takes + " (babble) (degraded)"), "crowd_walla"),
                # Over a radio: alone it takes the file's new label; strung with others, left out.
                (("game", "impacts", boom + " (radio) (degraded)"), "hard_effects"),
                (("game", "impacts", boom + " (radio) (with others)"), None),
            ]
            out = os.path.join(tmp, "out")
            with open(os.path.join(out, "index.csv"), "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["id", "split", "package", "label", "stem", "origin"])
                for i, ((package, label, origin), _) in enumerate(rows):
                    w.writerow([i, "train", package, label, build_data.STEM_OF[label], origin])
            saved = build_data.package_files, build_data.added_package_files
            self.addCleanup(setattr, build_data, "package_files", saved[0])
            self.addCleanup(setattr, build_data, "added_package_files", saved[1])
            walla = [("game", "crowd_walla", line, "babble")]
            build_data.package_files, build_data.added_package_files = (lambda: listed), (lambda: walla)
            with redirect_stdout(io.StringIO()):
                build_data.relabel(out)
            with open(os.path.join(out, "index.csv")) as f:
                got = {int(r["id"]): (r["label"], r["stem"]) for r in csv.DictReader(f)}
            want = {i: (lab, build_data.STEM_OF[lab]) for i, (_, lab) in enumerate(rows) if lab}
            self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
