#!/usr/bin/env python3
"""Checks that the build's layering holds: every include of this tree's code points at a file of the includer's own
target or of a target it links (transitively), and each library archive uses only symbols defined in itself, in the
libraries it links (transitively) or outside the project.

The targets, what they link and their sources come from LayerTable.txt, which the build writes
(cmake/TavixLayers.cmake). A header belongs to the library whose sources share its folder; a folder may feed one
library only. Headers under a Tests folder are their area's test code: tests may include them, libraries may not.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SCANNED = ('.h', '.hpp', '.inc', '.c', '.cpp', '.y', '.l')
# The global operators new and delete: the C++ runtime defines them, and a library that replaces them serves the
# whole program, so using them ties no library to the one that replaces them.
GLOBAL_ALLOCATION = re.compile(r'^_Z(nw|na|dl|da)')
# Folders of engine code: one folder, one library; nothing here may include test code or the tools.
ENGINE_ROOTS = ('Runtime/', 'PlatformDependent/', 'External/')


def is_engine(path):
    return path.startswith(ENGINE_ROOTS) and 'Tests' not in path.split('/')


def read_table(path):
    types, files, deps, sources, header_folders = {}, {}, {}, {}, {}
    with open(path, encoding='utf-8') as table:
        for line in table:
            kind, target, *rest = line.rstrip('\n').split('\t')
            value = rest[0] if rest else ''
            values = [v for v in value.split(';') if v]
            if kind == 'target':
                types[target] = value
                files[target] = rest[1] if len(rest) > 1 else ''
            elif kind == 'deps':
                deps[target] = values
            elif kind == 'sources':
                sources[target] = values
            elif kind == 'folder':
                header_folders[target] = values
    return types, files, deps, sources, header_folders


class Layers:
    def __init__(self, source_dir, build_dir, table):
        self.source_dir, self.build_dir = source_dir, build_dir
        self.types, self.files, self.deps, sources, header_folders = table
        self.closure = {t: self._closure(t) for t in self.types}
        # Project-relative source path -> targets that compile it; folder -> targets with sources there.
        self.targets_of_file = collections.defaultdict(set)
        self.targets_of_folder = collections.defaultdict(set)
        self.absolute = {}
        self.include_cache = {}
        for target, files in sources.items():
            for path in files:
                relative = self.relative(path)
                if relative is None:
                    continue
                self.absolute[relative] = path
                self.targets_of_file[relative].add(target)
                self.targets_of_folder[os.path.dirname(relative)].add(target)
        for target, folders in header_folders.items():
            for folder in folders:
                self.targets_of_folder[self.relative(folder)].add(target)

    def _closure(self, target):
        seen, pending = set(), [target]
        while pending:
            current = pending.pop()
            if current in seen:
                continue
            seen.add(current)
            pending.extend(d for d in self.deps.get(current, []) if d in self.types)
        return seen

    def relative(self, path):
        path = os.path.realpath(path)
        for root in (self.build_dir, self.source_dir):
            if path.startswith(root + os.sep):
                return os.path.relpath(path, root)
        return None

    def is_library(self, target):
        return self.types[target] == 'STATIC_LIBRARY'

    def library_of_folder(self, folder):
        libraries = sorted(t for t in self.targets_of_folder.get(folder, ()) if self.is_library(t))
        return libraries[0] if len(libraries) == 1 else None

    def folder_problems(self):
        """One folder, one library; a folder inside another belongs to the same library or to one built on it (a
        back end beside its interface), so each folder tree reads as one layer."""
        for folder, targets in sorted(self.targets_of_folder.items()):
            if not is_engine(folder + '/'):
                continue
            libraries = sorted(t for t in targets if self.is_library(t))
            if len(libraries) > 1:
                yield f'{folder}/ feeds more than one library: {", ".join(libraries)}'
            if len(libraries) != 1:
                continue
            parent = os.path.dirname(folder)
            while parent and self.library_of_folder(parent) is None:
                parent = os.path.dirname(parent)
            enclosing = self.library_of_folder(parent) if parent else None
            if enclosing and enclosing not in self.closure[libraries[0]]:
                yield f'{folder}/ feeds {libraries[0]}, which does not build on {enclosing} of {parent}/'

    def owners(self, path):
        """The targets a header belongs to, and whether it is test code."""
        parts = path.split('/')
        test = 'Tests' in parts[:-1]
        folder = '/'.join(parts[:parts.index('Tests')]) if test else os.path.dirname(path)
        targets = self.targets_of_folder.get(folder, set())
        libraries = {t for t in targets if self.is_library(t)}
        if len(libraries) > 1:
            # A folder of tools may hold several libraries: a header goes with its implementation.
            stem = os.path.splitext(path)[0]
            implementing = {t for f in (stem + '.cpp', stem + '.c') for t in self.targets_of_file.get(f, ())}
            libraries = (implementing & libraries) or libraries
        return set(libraries or targets), test

    def includes(self, path):
        """The project files a file includes, each with its line, once read."""
        if path not in self.include_cache:
            found = []
            absolute = self.absolute.get(path) or self.locate(path)
            if absolute and absolute.endswith(SCANNED) and os.path.isfile(absolute):
                with open(absolute, encoding='utf-8', errors='replace') as source:
                    text = source.read()
                for match in INCLUDE.finditer(text):
                    located = self.locate(match.group(1))
                    if located is not None:
                        found.append((self.relative(located), text.count('\n', 0, match.start()) + 1))
            self.include_cache[path] = found
        return self.include_cache[path]

    def locate(self, include):
        for root in (self.source_dir, self.build_dir):
            path = os.path.join(root, include)
            if os.path.isfile(path):
                return path
        return None

    def engine_files(self):
        """Every file of engine code that a library is built from: its sources, headers and grammars."""
        for folder, targets in sorted(self.targets_of_folder.items()):
            if not is_engine(folder + '/'):
                continue
            libraries = {t for t in targets if self.is_library(t)}
            directory = os.path.join(self.source_dir, folder)
            if not libraries or not os.path.isdir(directory):
                continue
            names = {n for n in os.listdir(directory) if n.endswith(SCANNED)}
            names |= {os.path.basename(f) for f in self.targets_of_file if os.path.dirname(f) == folder}
            for name in sorted(names):
                path = os.path.join(folder, name)
                yield path, set().union(*(self.closure[t] for t in self.owners(path)[0]))

    def include_problems(self):
        """Engine code includes only what its library may reach, and no test code; every target built from
        sources (tests and tools too) includes, through every header it reads, only what it links."""
        problems = []
        for path, allowed in self.engine_files():
            for included, line in self.includes(path):
                owners, test_only = self.owners(included)
                if test_only:
                    problems.append(f'{path}:{line}: includes {included}, which is test code')
                elif owners and not owners & allowed:
                    problems.append(f'{path}:{line}: includes {included} of {"/".join(sorted(owners))}, '
                                    'which is not below it')
        for target in sorted(self.types):
            # Plug-ins and stand-in runtimes are loaded at run time: they share the loader's headers, not its code.
            if self.types[target] not in ('STATIC_LIBRARY', 'EXECUTABLE'):
                continue
            linked = self.closure[target]
            # Engine code is checked above, and what it includes lies in the closure of what includes it.
            pending = sorted(f for f, targets in self.targets_of_file.items() if target in targets
                             and not is_engine(f))
            seen = set(pending)
            while pending:
                path = pending.pop()
                for included, line in self.includes(path):
                    owners, _ = self.owners(included)
                    if owners and not owners & linked:
                        problems.append(f'{path}:{line}: includes {included} of {"/".join(sorted(owners))}, '
                                        f'which {target} does not link')
                    if included not in seen and not is_engine(included):
                        seen.add(included)
                        pending.append(included)
        return list(dict.fromkeys(problems))

    def link_problems(self, nm):
        defined, undefined = {}, {}
        for target, file in self.files.items():
            if not self.is_library(target) or not file:
                continue
            output = subprocess.run([nm, '--format=posix', '--no-sort', file], check=True, capture_output=True,
                                    text=True).stdout
            defined[target], undefined[target] = set(), set()
            for line in output.splitlines():
                fields = line.split()
                if len(fields) < 2 or line.endswith(':'):
                    continue
                name, kind = fields[0], fields[1]
                # Capitals are global symbols (U undefined, N debugging); u and i are global too. Weak references
                # (w, v) need no definition.
                if kind == 'U':
                    undefined[target].add(name)
                elif kind.isupper() and kind != 'N' or kind in 'ui':
                    defined[target].add(name)
        providers = collections.defaultdict(set)
        for target, names in defined.items():
            for name in names:
                providers[name].add(target)
        for target in sorted(undefined):
            reachable = self.closure[target]
            for name in sorted(undefined[target] - defined[target]):
                if GLOBAL_ALLOCATION.match(name):
                    continue
                sources = providers.get(name)
                if sources and not sources & reachable:
                    yield (f'{target} uses {demangle(name)} of {"/".join(sorted(sources))}, '
                           f'which it does not link')


def demangle(name):
    try:
        return subprocess.run(['c++filt', name], check=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('table')
    parser.add_argument('--source', required=True)
    parser.add_argument('--build', required=True)
    parser.add_argument('--nm', default='nm')
    arguments = parser.parse_args()
    layers = Layers(os.path.realpath(arguments.source), os.path.realpath(arguments.build), read_table(arguments.table))
    problems = [*layers.folder_problems(), *layers.include_problems(), *layers.link_problems(arguments.nm)]
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} layering problem(s); the library table is at the top of Runtime/CMakeLists.txt')
        return 1
    print('Includes and links point down the library table')
    return 0


if __name__ == '__main__':
    sys.exit(main())
