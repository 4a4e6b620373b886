"""python3 -m framehost: the framehost command."""

from framehost.cli import main

raise SystemExit(main())
